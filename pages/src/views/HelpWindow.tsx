import { useEffect, useRef, useState } from "react";
import { isBridgeAvailable } from "../bridge/ipc";
import { WindowTitlebar } from "../components/WindowTitlebar";
import { useI18n } from "../i18n/useI18n";
import { logger } from "../lib/logger";
import { appInfoApi, subscribe, windowApi } from "../services/api";
import { useSettingsStore } from "../stores/settingsStore";
import { helpKeys, helpRows, isMacPlatform } from "./helpKeys";

const toggleHelp = () => windowApi.openHelpWindow().catch((e) => logger.error("❌ Failed to close help window:", {}, e));

export function HelpWindow() {
  const { t } = useI18n();
  const settings = useSettingsStore();
  const [mac, setMac] = useState(false);
  // The help command toggles, so a second Escape before the window is gone would open it again.
  const closing = useRef(false);

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    appInfoApi.getPlatform().then((p) => setMac(isMacPlatform(String(p))), () => {});
    return subscribe(() =>
      windowApi.onWindowVisibilityChanged((p) => {
        if (p?.window === "help" && p.visible) closing.current = false;
      }),
    );
  }, []);

  useEffect(() => {
    const reopened = () => {
      if (document.visibilityState === "visible") closing.current = false;
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.repeat) return;
      e.preventDefault();
      if (closing.current) return;
      closing.current = true;
      void toggleHelp();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("focus", reopened);
    document.addEventListener("visibilitychange", reopened);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("focus", reopened);
      document.removeEventListener("visibilitychange", reopened);
    };
  }, []);

  return (
    <div className="help-window" data-testid="help-window">
      <WindowTitlebar title="Keyboard Shortcuts" draggable={false} onClose={() => void toggleHelp()} />
      <h2>{t("shortcuts_tab", "shortcuts_tips", "Quick Help")}</h2>
      <ul className="help-rows">
        {helpRows.map(([key, english, keys]) => {
          const text = helpKeys(keys, settings, mac);
          return (
            <li key={key} data-testid={`help-${key}`}>
              <span>{t("shortcuts_tab", key, english)}</span>
              <kbd>{text ?? t("shortcuts_tab", "not_set", "Not set")}</kbd>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
