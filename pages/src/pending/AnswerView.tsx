// Stand-in for the Listen answer display: the question and the answer as plain text, in two columns
// with translation on.
import { useI18n } from "../i18n/useI18n";
import { Response } from "./Response";

export interface AnswerViewProps {
  question: string;
  answer: string;
  isAnswering: boolean;
  translationEnabled: boolean;
  targetLanguageName: string | null;
  onDisableTranslation: () => void;
}

export function AnswerView({ question, answer, isAnswering, translationEnabled, targetLanguageName, onDisableTranslation }: AnswerViewProps) {
  const { t } = useI18n();
  const body = (
    <>
      <div>{question}</div>
      <Response>{answer}</Response>
      {isAnswering && <span>|</span>}
    </>
  );
  if (!translationEnabled) return <div data-testid="answer-view">{body}</div>;
  const target = targetLanguageName ?? t("listen", "select_language", "Select a language");
  return (
    <div data-testid="answer-view" style={{ display: "flex" }}>
      <div>
        <div>{t("listen", "original_label", "Original")}</div>
        {body}
      </div>
      <div>
        <div>{t("listen", "translation_label", "Translation - {language}").replace("{language}", target)}</div>
        <button type="button" onClick={onDisableTranslation}>
          {t("listen", "translation_off", "Translation OFF")}
        </button>
      </div>
    </div>
  );
}
