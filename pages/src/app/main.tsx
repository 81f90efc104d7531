import { options } from "preact";
import { StrictMode, useEffect, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import * as ipc from "../bridge/ipc";
import { askNotesEarly } from "../api/notes";
import { currentWindow, windowEvents } from "../api/windows";
import { ToastProvider } from "../lib/toast";
import { useSettingsStore } from "../stores/settingsStore";
import { useThemeStore } from "../stores/themeStore";
import { App } from "./App";
import { RootErrorBoundary } from "./ErrorBoundaries";
import { initPage, whenStartSettled } from "./pageInit";
import { parseRoute } from "./routes";
import "./styles.css";

// Effects run in the task after their render, as React runs them, not after the next frame: a
// hidden window draws no frames, and its effects would wait for the fallback timer.
options.requestAnimationFrame = (flush) => void setTimeout(flush);

// The GUI tests drive the bridge module itself; the shell turns this on only in test runs.
if (window.__dorv?.testHooks) {
  (window as unknown as { __dorvPage: typeof ipc }).__dorvPage = ipc;
  (window as unknown as { __dorvStores: unknown }).__dorvStores = { settings: useSettingsStore, theme: useThemeStore };
  (window as unknown as { __dorvWindow: unknown }).__dorvWindow = { currentWindow, windowEvents };
  // The page-content libraries' checks: their own chunk, fetched only when a test asks for it.
  (window as unknown as { __dorvProbe: unknown }).__dorvProbe = () => import("../lib/probe/libraryProbe");
}

// Every start waits on the update window's answer before the bar shows: its check leaves before the
// page's first render instead of after it.
// Fetched for that window only: the other windows, the bar first, do not carry the update page.
const startView = parseRoute(window.location.hash).view;
if (ipc.isBridgeAvailable() && startView === "update") void import("../features/onboarding/UpdateComponent").then((m) => m.startUpdateCheck());
// The notes window's list leaves as its page starts, beside the window's script: a short list is
// there before the script has loaded, and the first render shows it.
if (ipc.isBridgeAvailable() && startView === "notes") askNotesEarly();

// The tree is in the document before the load event (tests and the shell look for it then); it is shown
// once the user's language has loaded, so the first paint is in that language.
const root = document.getElementById("root")!;
root.style.visibility = "hidden";
const ready = initPage().finally(() => {
  root.style.visibility = "";
});

// The page is ready once its first render is in the document (its effects run after the children's,
// so what they hold is known) and it is shown.
function PageReady({ children }: { children: ReactNode }) {
  useEffect(() => {
    void ready.then(whenStartSettled, whenStartSettled).finally(ipc.signalPageReady);
  }, []);
  return children;
}

try {
  const reactRoot = createRoot(root);
  flushSync(() =>
    reactRoot.render(
      <StrictMode>
        <RootErrorBoundary>
          <ToastProvider>
            <PageReady>
              <App />
            </PageReady>
          </ToastProvider>
        </RootErrorBoundary>
      </StrictMode>,
    ),
  );
} catch {
  // Nothing better to show than the empty window.
}
