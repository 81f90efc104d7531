import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { initPage } from "./app/pageInit";
import * as ipc from "./bridge/ipc";
import { ToastProvider } from "./lib/toast";
import { useSettingsStore } from "./stores/settingsStore";
import { useThemeStore } from "./stores/themeStore";
import "./styles.css";

// The GUI tests drive the bridge module itself; the shell turns this on only in test runs.
if (window.__dorv?.testHooks) {
  (window as unknown as { __dorvPage: typeof ipc }).__dorvPage = ipc;
  (window as unknown as { __dorvStores: unknown }).__dorvStores = { settings: useSettingsStore, theme: useThemeStore };
}

void initPage().finally(() => {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <ToastProvider>
        <App />
      </ToastProvider>
    </StrictMode>,
  );
});
