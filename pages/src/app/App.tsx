import { useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { currentWindowLabel, isBridgeAvailable } from "../bridge/ipc";
import { useAskChat } from "../features/ask/useAskChat";
import { useVisionAnalysis } from "../features/vision/useVisionAnalysis";
import { useOnboardingSteps } from "../features/onboarding/steps";
import { HubWindows } from "../features/hub/hubWindows";
import { dockDragSender, useWindowDrag, type DockLabel } from "../hooks/drag";
import { useAuth } from "../hooks/useAuth";
import { useI18n } from "../i18n/useI18n";
import { RootSwitch } from "./RootSwitch";
import { useAppInit } from "./useAppInit";
import { useMainSwitch } from "./useMainSwitch";
import { useWindowRoute } from "./useWindowRoute";

const dockLabels: ReadonlySet<string> = new Set(["listen", "input", "context"]);

function BarWhenPainted({ painted, children }: { painted: () => void; children: ReactNode }) {
  useLayoutEffect(() => painted(), [painted]);
  return <>{children}</>;
}

export function App() {
  useAppInit();
  const auth = useAuth();
  const { language } = useI18n();
  const route = useWindowRoute();
  const [dragging, setDragging] = useState(false);
  // Every window holds the Ask state; only the Ask window's acts on it.
  const ask = useAskChat(route.view === "input" && isBridgeAvailable() && currentWindowLabel() === "input");
  const vision = useVisionAnalysis(route.view === "context" && isBridgeAvailable() && currentWindowLabel() === "context");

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
  const onboarding = useOnboardingSteps();
  const isMainWindow = route.flags.main && (!isBridgeAvailable() || currentWindowLabel() === "main");
  const main = useMainSwitch(isMainWindow && isBridgeAvailable(), onboarding);

  if (isMainWindow) {
    return (
      <main className="app app-main" data-route="main" data-language={language}>
        {main.showBar && (
          <BarWhenPainted painted={main.painted}>
            <RootSwitch route={route} auth={auth} hub={hub} dragging={dragging} />
          </BarWhenPainted>
        )}
      </main>
    );
  }
  return (
    <main className={dragging ? "app dragging" : "app"} data-route={route.view} data-language={language}>
      <RootSwitch route={route} auth={auth} hub={hub} dragging={dragging} ask={ask} vision={vision} />
    </main>
  );
}
