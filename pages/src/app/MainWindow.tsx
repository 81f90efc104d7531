import { lazy, useLayoutEffect, type ReactNode } from "react";
import { LoadingScreen, useOnboardingMachine } from "../features/onboarding/LoadingScreen";
import type { HubWindows } from "../features/hub/hubWindows";
import type { AuthView } from "../hooks/useAuth";
import { useI18n } from "../i18n/useI18n";
import { RootSwitch } from "./RootSwitch";
import type { WindowRoute } from "./routes";
import { useMainSwitch } from "./useMainSwitch";

// Its own chunk: the tutorial shows on a first run only and must not weigh on the bar's first paint.
const Tutorial = lazy(() => import("../features/tutorial/tutorial.entry"));

function BarWhenPainted({ painted, children }: { painted: () => void; children: ReactNode }) {
  useLayoutEffect(() => painted(), [painted]);
  return <>{children}</>;
}

// The main window: the onboarding until it is done, then the bar. `active` is false where no shell
// runs the window (a plain browser): the steps still run, but no window call is made.
export function MainWindow({ route, auth, hub, active }: { route: WindowRoute; auth: AuthView; hub: HubWindows; active: boolean }) {
  const { language } = useI18n();
  const machine = useOnboardingMachine(auth);
  const main = useMainSwitch(active, machine);
  return (
    <main className="app app-main" data-route="main" data-language={language} data-onboarding-step={machine.step}>
      <LoadingScreen machine={machine} Tutorial={Tutorial} />
      {main.showBar && (
        <BarWhenPainted painted={main.painted}>
          <RootSwitch route={route} auth={auth} hub={hub} dragging={false} />
        </BarWhenPainted>
      )}
    </main>
  );
}
