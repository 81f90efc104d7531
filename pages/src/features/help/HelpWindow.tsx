import { useEffect, useRef, useState } from "react";
import { appInfoApi } from "../../api/app";
import { isBridgeAvailable } from "../../api/core";
import { currentWindow, windowApi } from "../../api/windows";
import { WindowTitlebar } from "../../components/WindowTitlebar";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { useSettingsStore } from "../../stores/settingsStore";
import { helpKeys, helpRows, isMacPlatform } from "./helpKeys";

const toggleHelp = () => windowApi.openHelpWindow().catch((e) => logger.error("❌ Failed to close help window:", {}, e));

export function HelpWindow() {
  const { t } = useI18n();
  const settings = useSettingsStore();
  const [mac, setMac] = useState(false);
  // The help command toggles: an Escape that arrives while the window is closing or already hidden
  // would open it again, so Escape acts only on a visible window and one at a time.
  const closing = useRef(false);

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    appInfoApi.getPlatform().then((p) => setMac(isMacPlatform(String(p))), () => {});
  }, []);

  useEffect(() => {
    const onKey = async (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      if (closing.current || !isBridgeAvailable()) return;
      closing.current = true;
      try {
        if (await currentWindow.isVisible()) await toggleHelp();
      } catch (err) {
        logger.error("❌ Failed to close help window:", {}, err);
      } finally {
        closing.current = false;
      }
    };
    const listener = (e: KeyboardEvent) => void onKey(e);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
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
              {text ? <kbd dir="ltr">{text}</kbd> : <kbd>{t("shortcuts_tab", "not_set", "Not set")}</kbd>}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
