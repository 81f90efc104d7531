// Which page listener hears an event, as the shell decides it: an event sent to every window reaches
// every listener of it; one sent to a label reaches the listeners scoped to that label and every
// unscoped listener, in whichever window it lives. Both bridge doubles route with this one rule; it
// must stay self-contained, since the browser harness injects its source into each page.
export function listenerHears(listenerTarget: string | null, eventTarget: string | null): boolean {
  return eventTarget === null || listenerTarget === null || listenerTarget === eventTarget;
}
