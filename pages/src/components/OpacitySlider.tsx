import { useI18n } from "../i18n/useI18n";
import { useThemeStore } from "../stores/themeStore";

// The background opacity as a 0..100 slider and its "N%": each move goes through the store, which
// paints and tells the other windows, so they all follow while it is dragged.
export function OpacitySlider({ testId, valueClass }: { testId: string; valueClass: string }) {
  const { t } = useI18n();
  const opacity = useThemeStore((s) => s.backgroundOpacity);
  return (
    <>
      <input
        type="range"
        min={0}
        max={100}
        value={opacity}
        aria-label={t("theme_tab", "background_opacity", "Background opacity")}
        data-testid={`${testId}-slider`}
        onChange={(e) => useThemeStore.getState().setBackgroundOpacity(Number(e.currentTarget.value))}
      />
      <span className={valueClass} dir="ltr" data-testid={`${testId}-value`}>{`${opacity}%`}</span>
    </>
  );
}
