import { useI18n } from "../../../i18n/useI18n";
import { typedPart, useDemoLoop } from "./loop";
import { answerSections, listenPair, listenScript } from "./scripts";

const SHORT = 470;
const TALL = 560;

// The Listen window while an answer is written: it grows as the answer does.
export const listenWindowHeight = (phase: string, typed: number, total: number): number =>
  phase === "answer" ? SHORT + Math.round(((TALL - SHORT) * typed) / Math.max(1, total)) : phase === "held" ? TALL : SHORT;

export function ListenDemo() {
  const { t } = useI18n();
  const texts = (round: number) =>
    listenPair(round) === 1
      ? { question: t("tutorial", "demo_question_1"), answer: t("tutorial", "demo_answer_1") }
      : { question: t("tutorial", "demo_question_2"), answer: t("tutorial", "demo_answer_2") };
  const state = useDemoLoop(listenScript, texts);
  const { question, answer } = texts(state.round);
  const clearing = state.phase === "clearing";
  const shownQuestion = state.phase === "listening" ? "" : typedPart(question, state.typed.question);
  const shownAnswer = typedPart(answer, state.typed.answer);
  const sections = answerSections(shownAnswer);
  const rail = [t("tutorial", "listen_card_listen_title"), t("tutorial", "transcript"), t("listen", "context.title"), t("listen", "history_title"), t("listen", "translate")];
  return (
    <div className="tutorial-demo tutorial-listen-demo" data-testid="demo-listen" data-phase={state.phase} data-round={state.round}>
      <ul className="tutorial-mock-rail">
        {rail.map((name, i) => (
          <li key={i} className={i === 0 ? "active" : undefined}>
            {name}
          </li>
        ))}
      </ul>
      <div className="tutorial-mock-window" style={{ blockSize: listenWindowHeight(state.phase, Array.from(shownAnswer).length, Array.from(answer).length) }}>
        <div className={state.phase === "listening" ? "tutorial-levels live" : "tutorial-levels"} aria-hidden="true">
          {Array.from({ length: 24 }, (_, i) => (
            <span key={i} style={{ animationDelay: `${(i % 6) * 0.08}s` }} />
          ))}
        </div>
        <div className={clearing ? "tutorial-mock-body fading" : "tutorial-mock-body"}>
          {shownQuestion && (
            <p className="tutorial-mock-question">
              <strong>{t("listen", "question_label")}</strong> <span data-testid="demo-listen-question">{shownQuestion}</span>
            </p>
          )}
          {state.phase === "thinking" && <p className="tutorial-mock-muted">{t("listen", "generating_response")}</p>}
          {sections.intro && (
            <section>
              <h5>{t("listen", "section_label_intro")}</h5>
              <p data-testid="demo-listen-intro">{sections.intro}</p>
            </section>
          )}
          {sections.bullets.length > 0 && (
            <section>
              <h5>{t("listen", "section_label_content")}</h5>
              <ul>
                {sections.bullets.map((b, i) => (
                  <li key={i}>{b}</li>
                ))}
              </ul>
            </section>
          )}
          {sections.conclusion && (
            <section>
              <h5>{t("listen", "section_label_conclusion")}</h5>
              <p>{sections.conclusion}</p>
            </section>
          )}
        </div>
      </div>
    </div>
  );
}
