import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import { HelpWindow } from "../features/help/HelpWindow";
import { HUB } from "../features/hub/HUB";
import { NotchNotification } from "../features/notch/NotchNotification";
import { OnboardingDialog } from "../features/onboarding/OnboardingDialog";
import type { AuthView } from "../hooks/useAuth";
import { WindowErrorBoundary } from "./ErrorBoundaries";
import type { RouteName, WindowRoute } from "./routes";

// The feature pages load on first use; nothing is shown while one loads.
export const lazyRoutes = {
  listen: lazy(() => import("../features/listen/listen.entry")),
  listenrail: lazy(() => import("../features/listenrail/listenrail.entry")),
  listentranscript: lazy(() => import("../features/listen/listentranscript.entry")),
  suggestions: lazy(() => import("../features/listen/suggestions.entry")),
  context: lazy(() => import("../features/vision/context.entry")),
  input: lazy(() => import("../features/ask/input.entry")),
  inputhistory: lazy(() => import("../features/history/inputhistory.entry")),
  contexthistory: lazy(() => import("../features/history/contexthistory.entry")),
  notes: lazy(() => import("../features/notes/notes.entry")),
  notesrail: lazy(() => import("../features/notes/notesrail.entry")),
  panel: lazy(() => import("../features/settings/panel.entry")),
  hubbrightness: lazy(() => import("../features/hub/hubbrightness.entry")),
} satisfies Partial<Record<RouteName, ComponentType>>;

const DetachedNote = lazy(() => import("../features/notes/detachedNote.entry"));

const wrap = (view: ReactNode) => (
  <WindowErrorBoundary>
    <Suspense fallback={null}>{view}</Suspense>
  </WindowErrorBoundary>
);

export function RootSwitch({ route, auth }: { route: WindowRoute; auth: AuthView }) {
  const v = route.view;
  if (v === "notch") return wrap(<NotchNotification />);
  if (v === "help") return wrap(<HelpWindow />);
  if (v === "auth" || v === "permissions" || v === "update") return wrap(<OnboardingDialog kind={v} />);
  if (v === "detached-note") return wrap(<DetachedNote noteId={route.noteId} />);
  if (v === "main") return wrap(<HUB auth={auth} />);
  const View = lazyRoutes[v];
  return wrap(<View />);
}
