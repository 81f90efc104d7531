import { lazy, Suspense, useEffect, useState } from "react";
import { currentWindowLabel, isBridgeAvailable } from "../bridge/ipc";
import { HubWindows } from "../features/hub/hubWindows";
import { dockDragSender, useWindowDrag, type DockLabel } from "../hooks/drag";
import { useAuth } from "../hooks/useAuth";
import { useI18n } from "../i18n/useI18n";
import { MainWindow } from "./MainWindow";
import { RootSwitch } from "./RootSwitch";
import { useAppInit } from "./useAppInit";
import { useWindowRoute } from "./useWindowRoute";

const dockLabels: ReadonlySet<string> = new Set(["listen", "input", "context"]);
const AskRoot = lazy(() => import("./ChatStateRoots").then((m) => ({ default: m.AskRoot })));
const VisionRoot = lazy(() => import("./ChatStateRoots").then((m) => ({ default: m.VisionRoot })));

export function App() {
  useAppInit();
  const auth = useAuth();
  const { language } = useI18n();
  const route = useWindowRoute();
  const [dragging, setDragging] = useState(false);
  useEffect(() => {
    const block = (e: Event) => e.preventDefault();
    document.addEventListener("contextmenu", block, true);
    return () => document.removeEventListener("contextmenu", block, true);
  }, []);

  const dockSender = dockLabels.has(route.view) && isBridgeAvailable() ? dockDragSender(route.view as DockLabel) : null;
  const [sender] = useState(() => dockSender);
  useWindowDrag(sender, "dock", setDragging);

  // The bar's window handlers; the tool windows' views close through the same ones.
  const [hub] = useState(() => new HubWindows());
  const isMainWindow = route.flags.main && (!isBridgeAvailable() || currentWindowLabel() === "main");

  if (isMainWindow) return <MainWindow route={route} auth={auth} hub={hub} active={isBridgeAvailable()} />;
  // The Ask and Vision windows hold their chat state at their root.
  const Root = route.view === "input" ? AskRoot : route.view === "context" ? VisionRoot : RootSwitch;
  return (
    <main className={dragging ? "app dragging" : "app"} data-route={route.view} data-language={language}>
      <Suspense fallback={null}>
        <Root route={route} auth={auth} hub={hub} dragging={dragging} />
      </Suspense>
    </main>
  );
}
