// The suggested answer in the Listen window: one column, or with translation on the original and
// the translation side by side. The text work runs once per answer text, and the markdown parts
// render again only when their own text changed. Each column follows the end of its own answer.
import { memo, useMemo, useRef, type ReactNode } from "react";
import { Response } from "../../../components/Response";
import { useFollowEnd } from "../../../components/fit/useFollowEnd";
import { useI18n } from "../../../i18n/useI18n";
import { prepareAnswer, splitAnswerLayout, splitAnswerSections } from "./answerText";
import "./AnswerView.css";

export interface AnswerViewProps {
  question: string;
  answer: string;
  isStreaming: boolean;
  translationEnabled: boolean;
  // The translation target's display name, or null when none is chosen.
  targetLanguageName: string | null;
  onTranslationOff: () => void;
}

type T = ReturnType<typeof useI18n>["t"];

function QuestionHeader({ text, t }: { text: string; t: T }) {
  return (
    <div className="answer-question" data-testid="answer-question">
      <span className="answer-question-label">{t("listen", "question_label", "Question:")}</span> <span>{text}</span>
    </div>
  );
}

function Generating({ t }: { t: T }) {
  return <div className="answer-generating">{t("listen", "generating_response", "Generating response...")}</div>;
}

function Chip({ children }: { children: string }) {
  return <span className="answer-chip">{children}</span>;
}

// A prepared answer in its parts, or the waiting text while nothing has arrived, then the cursor.
function AnswerParts({ prepared, isStreaming, t }: { prepared: string; isStreaming: boolean; t: T }) {
  const layout = useMemo(() => (prepared ? splitAnswerLayout(prepared) : null), [prepared]);
  return (
    <>
      {layout ? (
        <div className="answer-parts">
          {layout.intro && (
            <div className="answer-part">
              <Chip>{t("listen", "section_label_intro", "Introduction")}</Chip>
              <Response text={layout.intro} />
            </div>
          )}
          <div className="answer-divider" role="presentation" />
          <div className="answer-part">
            <Chip>{t("listen", "section_label_content", "Content")}</Chip>
            <Response text={layout.body || prepared} className="answer-list" />
          </div>
          {layout.conclusion && (
            <>
              <div className="answer-divider" role="presentation" />
              <div className="answer-part">
                <Chip>{t("listen", "section_label_conclusion", "Conclusion")}</Chip>
                <Response text={layout.conclusion} />
              </div>
            </>
          )}
        </div>
      ) : (
        isStreaming && <Generating t={t} />
      )}
      {isStreaming && (
        <span className="answer-cursor" aria-hidden="true" data-testid="answer-cursor">
          |
        </span>
      )}
    </>
  );
}

function SingleAnswer({ question, answer, isStreaming, t }: Pick<AnswerViewProps, "question" | "answer" | "isStreaming"> & { t: T }) {
  const prepared = useMemo(() => prepareAnswer(answer), [answer]);
  if (!question.trim()) return null;
  return (
    <div className="answer-view answer-single" data-testid="answer-single">
      <QuestionHeader text={question} t={t} />
      <AnswerParts prepared={prepared} isStreaming={isStreaming} t={t} />
    </div>
  );
}

function TranslationAnswer({ question, answer, isStreaming, targetLanguageName, onTranslationOff, t }: Omit<AnswerViewProps, "translationEnabled"> & { t: T }) {
  const sections = useMemo(() => splitAnswerSections(answer), [answer]);
  const original = useMemo(() => prepareAnswer(sections.originalAnswer), [sections.originalAnswer]);
  const translated = useMemo(() => prepareAnswer(sections.translatedAnswer), [sections.translatedAnswer]);
  const language = targetLanguageName ?? t("listen", "select_language", "Select a language");
  const closeLabel = t("listen", "translation_off", "Translation OFF");
  return (
    <div className="answer-view answer-translation" data-testid="answer-translation">
      <section className="answer-column" data-testid="answer-original">
        <header className="answer-column-title">{t("listen", "original_label", "Original")}</header>
        <ColumnBody restartKey={question}>
          <QuestionHeader text={sections.originalQuestion || question} t={t} />
          <AnswerParts prepared={original} isStreaming={isStreaming} t={t} />
        </ColumnBody>
      </section>
      <section className="answer-column" data-testid="answer-translated">
        <header className="answer-column-title">
          <span>{t("listen", "translation_label", "Translation - {language}").replace("{language}", language)}</span>
          <button type="button" className="answer-translation-off no-drag" title={closeLabel} aria-label={closeLabel} onClick={onTranslationOff}>
            <svg width="10" height="10" viewBox="0 0 12 12" aria-hidden="true">
              <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
            </svg>
          </button>
        </header>
        <ColumnBody restartKey={question}>
          {sections.translatedQuestion || !isStreaming ? <QuestionHeader text={sections.translatedQuestion} t={t} /> : <Generating t={t} />}
          <AnswerParts prepared={translated} isStreaming={isStreaming} t={t} />
        </ColumnBody>
      </section>
    </div>
  );
}

// A column of the translation layout scrolls on its own, under its title.
function ColumnBody({ restartKey, children }: { restartKey: string; children: ReactNode }) {
  const area = useRef<HTMLDivElement>(null);
  useFollowEnd(area, restartKey);
  return (
    <div className="answer-column-body listen-scroll" ref={area}>
      <div>{children}</div>
    </div>
  );
}

// The level meter and the clock render the window several times a second: the answer is left alone.
export const AnswerView = memo(function AnswerView(props: AnswerViewProps) {
  const { t } = useI18n();
  return props.translationEnabled ? <TranslationAnswer {...props} t={t} /> : <SingleAnswer {...props} t={t} />;
});
