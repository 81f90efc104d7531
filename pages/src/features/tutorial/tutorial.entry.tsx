import { useI18n } from "../../i18n/useI18n";

// The first-run step until the guided tour is in: one button that ends it.
export default function TutorialView({ onComplete }: { onComplete: () => void }) {
  const { t } = useI18n();
  return (
    <div className="tutorial-stub" data-testid="view-tutorial">
      <h1>{t("tutorial", "ready_title", "You're ready")}</h1>
      <button type="button" data-testid="tutorial-finish" onClick={onComplete}>
        {t("tutorial", "get_started", "Get started")}
      </button>
    </div>
  );
}
