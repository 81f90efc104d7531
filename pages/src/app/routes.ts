// The window's URL hash picks the view; every window runs the same page.

export const routeNames = [
  "notch",
  "context",
  "input",
  "listen",
  "listenrail",
  "listentranscript",
  "inputhistory",
  "contexthistory",
  "help",
  "panel",
  "suggestions",
  "notes",
  "notesrail",
  "hubbrightness",
  "auth",
  "permissions",
  "update",
] as const;

export type RouteName = (typeof routeNames)[number];
export type RouteFlags = Record<RouteName | "detachedNote" | "main", boolean>;

export interface WindowRoute {
  // The hash without its "#": "#listen" and "#/listen" both give "listen".
  route: string;
  // "/" followed by the route's path, without the query.
  location: string;
  flags: RouteFlags;
  // The matched view: a route name, "detached-note", or "main" for the bar.
  view: RouteName | "detached-note" | "main";
  noteId: string | null;
}

const DETACHED = "detached-note";

export function parseRoute(hash: string): WindowRoute {
  const raw = hash.startsWith("#") ? hash.slice(1) : hash;
  const bare = raw.startsWith("/") ? raw.slice(1) : raw;
  const q = bare.indexOf("?");
  const path = q < 0 ? bare : bare.slice(0, q);
  const query = q < 0 ? "" : bare.slice(q + 1);

  let view: WindowRoute["view"] = "main";
  if ((routeNames as readonly string[]).includes(path)) view = path as RouteName;
  else if (bare.startsWith(DETACHED)) view = DETACHED;

  const flags = Object.fromEntries(routeNames.map((n) => [n, n === view])) as RouteFlags;
  flags.detachedNote = view === DETACHED;
  flags.main = view === "main";

  let noteId: string | null = null;
  if (view === DETACHED) {
    const id = new URLSearchParams(query).get("noteId");
    noteId = id ? id : null;
  }
  return { route: bare, location: `/${path}`, flags, view, noteId };
}

// The label the shell gives the window of a route.
export function windowLabelOf(r: WindowRoute): string | null {
  if (r.view === DETACHED) return r.noteId ? `detached-note-${r.noteId}` : null;
  return r.view === "main" ? "main" : r.view;
}
