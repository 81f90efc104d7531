import type { TranslateAction } from "../../api/pageEvents";
import { languageNames } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { PanelHeader } from "./PanelHeader";

// A click on the target language turns translation off; on another language it translates to it.
export function translateActionFor(language: string, target: string | null): TranslateAction {
  return language === target ? { type: "disable" } : { type: "select", language };
}

export function TranslatePanel({ enabled, target, onAction }: { enabled: boolean; target: string | null; onAction: (action: TranslateAction) => void }) {
  const { t } = useI18n();
  return (
    <section className="rail-panel" data-testid="rail-translate">
      <PanelHeader title={t("listen", "translate_title", "Translate responses")} subtitle={t("listen", "translate_subtitle", "Choose the language for Listen responses.")} />
      <div className="rail-scroll">
        <p className="rail-line">{t("listen", "translate_responses_to", "Translate responses to:")}</p>
        <div className="rail-languages">
          {languageNames.map((l) => (
            <button
              key={l.code}
              type="button"
              className={l.code === target ? "rail-language active" : "rail-language"}
              aria-pressed={l.code === target}
              data-testid={`rail-language-${l.code}`}
              onClick={() => onAction(translateActionFor(l.code, target))}
            >
              {l.name}
            </button>
          ))}
        </div>
        {enabled ? (
          <button type="button" className="rail-translation-off" data-testid="rail-translation-off" onClick={() => onAction({ type: "disable" })}>
            {t("listen", "translation_off", "Translation OFF")}
          </button>
        ) : null}
      </div>
    </section>
  );
}
