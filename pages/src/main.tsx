import { StrictMode, useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import * as ipc from "./bridge/ipc";
import "./styles.css";

// The GUI tests drive the bridge module itself; the shell turns this on only in test runs.
if (window.__dorv?.testHooks) {
  (window as unknown as { __dorvPage: typeof ipc }).__dorvPage = ipc;
}

// The page is ready once its first render is in the document (its effects run after the children's).
function PageReady({ children }: { children: ReactNode }) {
  useEffect(ipc.signalPageReady, []);
  return children;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <PageReady>
      <App />
    </PageReady>
  </StrictMode>,
);
