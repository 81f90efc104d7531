import { lazy, Suspense, type ComponentType, type ReactNode } from "react";
import type { AskChatView } from "../features/ask/useAskChat";
import { HUB } from "../features/hub/HUB";
import type { HubWindows } from "../features/hub/hubWindows";
import type { VisionAnalysisView } from "../features/vision/useVisionAnalysis";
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
} satisfies Partial<Record<RouteName, ComponentType<never>>>;

const DetachedNote = lazy(() => import("../features/notes/detachedNote.entry"));
// Windows of their own that the main bar never shows: out of its first paint.
const HelpWindow = lazy(() => import("../features/help/HelpWindow").then((m) => ({ default: m.HelpWindow })));
const NotchNotification = lazy(() => import("../features/notch/NotchNotification").then((m) => ({ default: m.NotchNotification })));
const OnboardingDialog = lazy(() => import("../features/onboarding/OnboardingDialog").then((m) => ({ default: m.OnboardingDialog })));

// What a tool window's view may take from the root.
export interface ViewProps {
  onClose?: () => Promise<unknown> | void;
  dragging?: boolean;
}

const wrap = (view: ReactNode) => (
  <WindowErrorBoundary>
    <Suspense fallback={null}>{view}</Suspense>
  </WindowErrorBoundary>
);

export interface RootSwitchProps {
  route: WindowRoute;
  auth: AuthView;
  // The bar's window handlers: its own buttons, and the close actions of the tool windows' views.
  hub: HubWindows;
  // A dock drag of this window is under way.
  dragging: boolean;
  // The Ask and Vision state that the root holds for their windows.
  ask?: AskChatView;
  vision?: VisionAnalysisView;
}

// Each view takes what of the root's props it needs; Ask and Vision, which take their state as well,
// are rendered with their own props.
const views: Record<Exclude<keyof typeof lazyRoutes, "input" | "context">, ComponentType<ViewProps>> = lazyRoutes;

export function RootSwitch({ route, auth, hub, dragging, ask, vision }: RootSwitchProps) {
  const v = route.view;
  if (v === "context") return wrap(<lazyRoutes.context onClose={hub.closeVision} state={vision} />);
  if (v === "input") return wrap(<lazyRoutes.input onClose={hub.closeAsk} state={ask} />);
  if (v === "panel") return wrap(<views.panel onClose={hub.closeSettings} />);
  if (v === "notes") return wrap(<views.notes onClose={hub.closeNotes} />);
  if (v === "listen") return wrap(<views.listen onClose={hub.closeListen} dragging={dragging} />);
  if (v === "notch") return wrap(<NotchNotification />);
  if (v === "help") return wrap(<HelpWindow />);
  if (v === "auth" || v === "permissions" || v === "update") return wrap(<OnboardingDialog kind={v} />);
  if (v === "detached-note") return wrap(<DetachedNote noteId={route.noteId} />);
  if (v === "main") return wrap(<HUB auth={auth} hub={hub} />);
  const View = views[v];
  return wrap(<View />);
}
