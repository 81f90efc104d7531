import { useI18n } from "../../../i18n/useI18n";
import { answerBlocks, codeColors, codeTokens } from "./code";
import { typedPart, useDemoLoop } from "./loop";
import { visionScript } from "./scripts";

const tokenColor = { plain: codeColors.text, keyword: codeColors.keyword, string: codeColors.string, call: codeColors.call } as const;

export function CodeLine({ line }: { line: string }) {
  return (
    <div className="tutorial-code-line">
      {codeTokens(line).map((tok, i) => (
        <span key={i} data-kind={tok.kind} style={{ color: tokenColor[tok.kind] }}>
          {tok.text}
        </span>
      ))}
      {"\u200b"}
    </div>
  );
}

export function VisionAnswer({ text }: { text: string }) {
  return (
    <div className="tutorial-vision-answer">
      {answerBlocks(text).map((block, i) =>
        block.kind === "code" ? (
          <pre key={i} className="tutorial-code" data-testid="demo-vision-code" style={{ background: codeColors.background, color: codeColors.text }}>
            {block.lines.map((line, j) => (
              <CodeLine key={j} line={line} />
            ))}
          </pre>
        ) : (
          <p key={i}>{block.lines.join("\n")}</p>
        ),
      )}
    </div>
  );
}

export function VisionDemo() {
  const { t } = useI18n();
  const texts = () => ({ answer: t("tutorial", "vision_demo_answer") });
  const state = useDemoLoop(visionScript, texts);
  const answer = typedPart(texts().answer, state.typed.answer);
  return (
    <div className="tutorial-demo tutorial-vision-demo" data-testid="demo-vision" data-phase={state.phase} data-round={state.round}>
      <div className="tutorial-mock-page">
        <div className="tutorial-mock-tab">interview.js</div>
        <pre className="tutorial-mock-source">
          <span className="comment">{t("tutorial", "vision_demo_prompt_comment")}</span>
          {"\n"}
          <span className="comment">{`// ${t("tutorial", "vision_demo_prompt")}`}</span>
          {"\n\n"}
          <span className="comment">{t("tutorial", "vision_demo_code_comment")}</span>
        </pre>
        {state.phase === "analysing" && <div className="tutorial-scan" aria-hidden="true" />}
      </div>
      <div className="tutorial-mock-window">
        <div className="tutorial-mock-head">
          <span>{t("tutorial", "vision_title")}</span>
          <span className="tutorial-chip">{t("context", "vision_mode_on_question")}</span>
        </div>
        <div className={state.phase === "clearing" ? "tutorial-mock-body fading" : "tutorial-mock-body"}>
          {state.phase === "analysing" ? <p className="tutorial-mock-muted">{t("context", "analyzing")}</p> : <VisionAnswer text={answer} />}
        </div>
      </div>
    </div>
  );
}
