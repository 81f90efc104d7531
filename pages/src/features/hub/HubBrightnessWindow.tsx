import { useI18n } from "../../i18n/useI18n";
import { useThemeStore } from "../../stores/themeStore";

const SunIcon = () => (
  <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" aria-hidden="true">
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
  </svg>
);

// The small window beside the main bar: every move goes through the store, which paints and tells the
// other windows, so they all follow while the slider is dragged.
export function HubBrightnessWindow() {
  const { t } = useI18n();
  const opacity = useThemeStore((s) => s.backgroundOpacity);
  return (
    <div className="hub-brightness hub-card" data-testid="view-hubbrightness">
      <SunIcon />
      <input
        type="range"
        min={0}
        max={100}
        value={opacity}
        aria-label={t("theme_tab", "background_opacity", "Background opacity")}
        data-testid="hubbrightness-slider"
        onChange={(e) => useThemeStore.getState().setBackgroundOpacity(Number(e.currentTarget.value))}
      />
      <span className="hub-brightness-value" data-testid="hubbrightness-value">{`${opacity}%`}</span>
    </div>
  );
}
