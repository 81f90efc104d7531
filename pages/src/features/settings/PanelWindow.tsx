import { useEffect, useState, type ComponentType } from "react";
import { appInfoApi } from "../../api/app";
import { isBridgeAvailable } from "../../api/core";
import { Tooltip } from "../../components/Tooltip";
import { WindowTitlebar } from "../../components/WindowTitlebar";
import { useI18n } from "../../i18n/useI18n";
import { trackEvent } from "../../lib/analytics";
import { AccountTab } from "./AccountTab";
import { GearIcon, KeyboardIcon, PaletteIcon, UserIcon } from "./icons";
import { readLastTab, storeLastTab, type Tab } from "./lastTab";
import { isMacPlatform } from "./shortcutRules";
import { SettingsTab } from "./SettingsTab";
import { ShortcutsTab } from "./ShortcutsTab";
import { StylesTab } from "./StylesTab";

const navigation: ReadonlyArray<{ tab: Tab; english: string; Icon: ComponentType; line: readonly [string, string] }> = [
  { tab: "settings", english: "Settings", Icon: GearIcon, line: ["configure_experience", "Configure your Dorv AI experience"] },
  { tab: "styles", english: "Styles", Icon: PaletteIcon, line: ["customize_themes_colors", "Customize themes and colours"] },
  { tab: "shortcuts", english: "Shortcuts", Icon: KeyboardIcon, line: ["customize_shortcuts", "Customize your keyboard shortcuts"] },
  { tab: "account", english: "Account", Icon: UserIcon, line: ["manage_account_subscription", "Manage your account and subscription"] },
];

export function useMacPlatform(): boolean {
  const [mac, setMac] = useState(false);
  useEffect(() => {
    if (!isBridgeAvailable()) return;
    let live = true;
    appInfoApi.getPlatform().then(
      (p) => live && setMac(isMacPlatform(p)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return mac;
}

export function PanelWindow({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const [tab, setTab] = useState<Tab>(readLastTab);
  const mac = useMacPlatform();
  const current = navigation.find((n) => n.tab === tab)!;

  const choose = (next: Tab) => {
    setTab(next);
    trackEvent("settings.tab_opened", { tab: next });
    storeLastTab(next);
  };
  const button = (n: (typeof navigation)[number]) => (
    <Tooltip key={n.tab} label={t("tabs", n.tab, n.english)} side="end">
      <button
        type="button"
        className={n.tab === tab ? "settings-nav-button active" : "settings-nav-button"}
        aria-label={t("tabs", n.tab, n.english)}
        aria-current={n.tab === tab ? "page" : undefined}
        data-testid={`tab-${n.tab}`}
        onClick={() => choose(n.tab)}
      >
        <n.Icon />
      </button>
    </Tooltip>
  );

  return (
    <div className="tool-window settings-window" data-testid="view-panel" data-tab={tab}>
      <WindowTitlebar title={t("windows", "setting_title", "Settings")} draggable={false} onClose={onClose} />
      <div className="settings-frame">
        <nav className="settings-nav" aria-label={t("panel", "navigation_label", "Settings navigation")}>
          {navigation.slice(0, 3).map(button)}
          <hr />
          {button(navigation[3])}
        </nav>
        <div className="settings-content">
          <header className="settings-header">
            <div>
              <h2>{t("tabs", current.tab, current.english)}</h2>
              <p>{t("panel", current.line[0], current.line[1])}</p>
            </div>
            {tab !== "account" && (
              <span className="settings-saved" data-testid="saved-automatically">
                <span className="settings-saved-dot" />
                {t("panel", "saved_automatically", "Saved automatically")}
              </span>
            )}
          </header>
          {tab === "settings" && <SettingsTab />}
          {tab === "styles" && <StylesTab />}
          {tab === "shortcuts" && <ShortcutsTab mac={mac} />}
          {tab === "account" && <AccountTab />}
        </div>
      </div>
    </div>
  );
}
