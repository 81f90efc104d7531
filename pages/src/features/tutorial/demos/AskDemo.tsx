import { useI18n } from "../../../i18n/useI18n";
import { typedPart, useDemoLoop } from "./loop";
import { askScript, bulletLines } from "./scripts";

export function AskDemo() {
  const { t } = useI18n();
  const texts = () => ({ question: t("tutorial", "ask_demo_question"), answer: t("tutorial", "ask_demo_answer") });
  const state = useDemoLoop(askScript, texts);
  const { question, answer } = texts();
  const sent = ["sent", "answer", "held", "clearing"].includes(state.phase);
  const typing = state.phase === "typing" || state.phase === "typed";
  const streamed = bulletLines(typedPart(answer, state.typed.answer));
  return (
    <div className="tutorial-demo tutorial-ask-demo" data-testid="demo-ask" data-phase={state.phase} data-round={state.round}>
      <div className="tutorial-mock-window">
        <div className="tutorial-mock-head">
          <span>{t("tutorial", "ask_title")}</span>
          <span className="tutorial-chip">{t("tutorial", "ask_demo_using_context")}</span>
        </div>
        <div className={state.phase === "clearing" ? "tutorial-mock-body fading" : "tutorial-mock-body"}>
          {sent && <p className="tutorial-bubble" data-testid="demo-ask-bubble">{question}</p>}
          {streamed.length > 0 && (
            <ul className="tutorial-ask-answer" data-testid="demo-ask-answer">
              {streamed.map((line, i) => (
                <li key={i}>
                  {line}
                  {i === streamed.length - 1 && state.phase === "answer" && <span className="tutorial-cursor" aria-hidden="true" />}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="tutorial-mock-input" data-testid="demo-ask-input">
          {typing ? typedPart(question, state.typed.question) : <span className="tutorial-mock-muted">{t("input", "placeholder")}</span>}
        </div>
      </div>
    </div>
  );
}
