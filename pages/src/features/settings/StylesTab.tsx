import { useState } from "react";
import { OpacitySlider } from "../../components/OpacitySlider";
import { useI18n } from "../../i18n/useI18n";
import { useSettingsStore } from "../../stores/settingsStore";
import { useThemeStore } from "../../stores/themeStore";
import { ConfirmResetModal } from "./ConfirmResetModal";
import { ThemeEditor } from "./ThemeEditor";
import { opacityTicks } from "./themeRules";

export function BackgroundStyle() {
  const { t } = useI18n();
  const opacity = useThemeStore((s) => s.backgroundOpacity);
  return (
    <div className="theme-background-style" data-testid="background-style">
      <h5>{t("theme_tab", "background_style", "Background Style")}</h5>
      <div className="theme-slider-row">
        <OpacitySlider testId="background-opacity" valueClass="theme-slider-value" />
      </div>
      <div className="theme-ticks" aria-hidden="true">
        {opacityTicks(opacity).map((tick) => (
          <span key={tick.at} className={tick.tall ? "theme-tick tall" : "theme-tick"} style={{ insetInlineStart: `${tick.at}%` }} />
        ))}
      </div>
      <div className="theme-slider-ends">
        <span>{t("theme_tab", "transparent_mode", "Transparent")}</span>
        <span>{t("theme_tab", "solid_mode", "Solid")}</span>
      </div>
    </div>
  );
}

export function StylesTab() {
  const { t } = useI18n();
  const [confirm, setConfirm] = useState(false);
  return (
    <div className="settings-tab" data-testid="styles-tab">
      <section className="settings-card theme-card-box" data-testid="appearance-card">
        <h4>{t("theme_tab", "title", "Appearance and Themes")}</h4>
        <ThemeEditor />
        <BackgroundStyle />
      </section>
      <section className="settings-card" data-testid="styles-reset">
        <div className="settings-card-text">
          <h4>{t("settings", "reset_params_title", "Restore defaults")}</h4>
        </div>
        <div className="settings-card-actions">
          <button type="button" className="settings-button" data-testid="styles-reset-button" onClick={() => setConfirm(true)}>
            {t("settings", "reset_params", "Restore defaults")}
          </button>
        </div>
      </section>
      <ConfirmResetModal
        open={confirm}
        title={t("settings", "confirm_reset_title", "Reset styles?")}
        message={t("settings", "confirm_reset_message", "The styles go back to their defaults.")}
        onCancel={() => setConfirm(false)}
        onConfirm={() => {
          useSettingsStore.getState().resetStyleSettings();
          setConfirm(false);
        }}
        testId="styles-reset-dialog"
      />
    </div>
  );
}
