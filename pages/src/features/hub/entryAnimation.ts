import { canAnimate, ease } from "../../lib/easing";

// The bar fades and grows in, then its three sections, then its seven icons one after another.
export function playEntryAnimation(bar: HTMLElement): Promise<void> {
  if (!canAnimate(bar)) return Promise.resolve();
  const runs: Animation[] = [];
  runs.push(
    bar.animate(
      [
        { filter: "blur(20px)", opacity: 0, transform: "scale(0.8)" },
        { filter: "blur(0px)", opacity: 1, transform: "scale(1)" },
      ],
      { duration: 800, fill: "backwards" },
    ),
  );
  const from = { opacity: 0, transform: "translateY(30px) scale(0.8)" };
  const to = { opacity: 1, transform: "translateY(0) scale(1)" };
  bar.querySelectorAll<HTMLElement>("[data-entry=section]").forEach((el, i) => {
    runs.push(el.animate([from, to], { duration: 600, delay: 300 + 90 * i, easing: ease["power3.inOut"], fill: "backwards" }));
  });
  bar.querySelectorAll<HTMLElement>("[data-entry=icon]").forEach((el, i) => {
    runs.push(el.animate([from, to], { duration: 500, delay: 1000 + 90 * i, easing: ease["back.out"], fill: "backwards" }));
  });
  return Promise.all(runs.map((a) => a.finished.catch(() => undefined))).then(() => {
    // Nothing may stay half-applied: the bar ends plainly visible.
    for (const a of runs) a.cancel();
  });
}
