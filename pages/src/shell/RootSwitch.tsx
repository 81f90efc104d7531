import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { HUB } from "../hub/HUB";
import { HelpWindow } from "../views/HelpWindow";
import { NotchNotification } from "../views/NotchNotification";
import { Placeholder } from "../views/Placeholder";
import { WindowErrorBoundary } from "./ErrorBoundaries";
import type { RouteName, WindowRoute } from "./routes";
import type { AuthView } from "./useAuth";

// The feature pages load on first use; nothing is shown while one loads.
export const lazyRoutes = {
  listen: lazy(() => import("../routes/listen")),
  listenrail: lazy(() => import("../routes/listenrail")),
  listentranscript: lazy(() => import("../routes/listentranscript")),
  suggestions: lazy(() => import("../routes/suggestions")),
  context: lazy(() => import("../routes/context")),
  input: lazy(() => import("../routes/input")),
  inputhistory: lazy(() => import("../routes/inputhistory")),
  contexthistory: lazy(() => import("../routes/contexthistory")),
  notes: lazy(() => import("../routes/notes")),
  notesrail: lazy(() => import("../routes/notesrail")),
  panel: lazy(() => import("../routes/panel")),
  hubbrightness: lazy(() => import("../routes/hubbrightness")),
} satisfies Partial<Record<RouteName, ComponentType>>;

const DetachedNote = lazy(() => import("../routes/detachedNote"));

const wrap = (view: ReactNode) => (
  <WindowErrorBoundary>
    <Suspense fallback={null}>{view}</Suspense>
  </WindowErrorBoundary>
);

export function RootSwitch({ route, auth }: { route: WindowRoute; auth: AuthView }) {
  const v = route.view;
  if (v === "notch") return wrap(<NotchNotification />);
  if (v === "help") return wrap(<HelpWindow />);
  if (v === "auth" || v === "permissions" || v === "update") return wrap(<Placeholder title={v} testId={`view-${v}`} />);
  if (v === "detached-note") return wrap(<DetachedNote noteId={route.noteId} />);
  if (v === "main") return wrap(<HUB auth={auth} />);
  const View = lazyRoutes[v];
  return wrap(<View />);
}
