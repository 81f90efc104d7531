import { useI18n } from "../../../i18n/useI18n";
import { useDemoLoop } from "./loop";
import { autoNotesScript, keyTerms, manualNotesScript, SCROLL_MS } from "./scripts";

const noTexts = () => ({});

export function Terms({ text }: { text: string }) {
  return (
    <>
      {keyTerms(text).map((part, i) =>
        part.key ? (
          <mark key={i} className="tutorial-term">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

export function AutoNotesDemo() {
  const { t } = useI18n();
  const state = useDemoLoop(autoNotesScript, noTexts);
  const { phase, mark } = state;
  const inWindow = phase === "shown" || phase === "clearing";
  const points = [t("tutorial", "notes_demo_auto_point_1"), t("tutorial", "notes_demo_auto_point_2"), t("tutorial", "notes_demo_auto_point_3"), t("tutorial", "notes_demo_auto_point_4")];
  const actions = [t("tutorial", "notes_demo_auto_action_1"), t("tutorial", "notes_demo_auto_action_2"), t("tutorial", "notes_demo_auto_action_3")];
  return (
    <div className="tutorial-demo tutorial-auto-notes-demo" data-testid="demo-notes-automatic" data-phase={phase} data-mark={mark ?? ""} data-round={state.round}>
      {mark === "popup" && (
        <div className="tutorial-notch" data-testid="demo-notes-popup">
          {t("toasts", "note_generated")}
        </div>
      )}
      {(phase === "listening" || phase === "stopping") && (
        <div className="tutorial-mock-bar">
          <span className={phase === "listening" ? "tutorial-dot live" : "tutorial-dot"} />
          {phase === "listening" ? t("listen", "status_listening") : t("listen", "status_stopped")}
        </div>
      )}
      <div className={phase === "moving" ? "tutorial-note-card moving" : inWindow ? "tutorial-note-card placed" : "tutorial-note-card"} hidden={!(phase === "moving" || inWindow)}>
        <div className={phase === "clearing" ? "tutorial-mock-window notes fading" : "tutorial-mock-window notes"}>
          <div className="tutorial-mock-head">
            <span>{t("windows", "notes_title")}</span>
            <span className="tutorial-mock-muted">{t("tutorial", "notes_demo_date")}</span>
          </div>
          <div className="tutorial-note-scroll">
            <div className={mark === "scrolling" ? "tutorial-note-body scrolled" : "tutorial-note-body"} style={{ transitionDuration: `${SCROLL_MS}ms` }}>
              <h4>{t("tutorial", "notes_demo_auto_title")}</h4>
              <p>
                <Terms text={t("tutorial", "notes_demo_auto_summary")} />
              </p>
              <h5>{t("tutorial", "notes_demo_key_points")}</h5>
              <ul>
                {points.map((p, i) => (
                  <li key={i}>
                    <Terms text={p} />
                  </li>
                ))}
              </ul>
              <h5>{t("tutorial", "notes_demo_action_items")}</h5>
              <ul className="tutorial-actions">
                {actions.map((a, i) => (
                  <li key={i}>{a}</li>
                ))}
              </ul>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

export function ManualNotesDemo() {
  const { t, tn } = useI18n();
  const state = useDemoLoop(manualNotesScript, noTexts);
  const { phase } = state;
  const rail = [t("notes", "tab_automatic"), t("notes", "tab_manual"), t("notes", "sidebar_all_notes"), t("notes", "sidebar_favorites"), t("notes", "sidebar_archived"), t("notes", "view_calendar")];
  const open = phase === "detail" || phase === "clearing";
  return (
    <div className="tutorial-demo tutorial-manual-notes-demo" data-testid="demo-notes-manual" data-phase={phase} data-round={state.round}>
      <ul className="tutorial-mock-rail">
        {rail.map((name, i) => (
          <li key={i} className={i === 1 ? "active" : undefined}>
            {name}
          </li>
        ))}
      </ul>
      <div className={phase === "clearing" ? "tutorial-mock-window fading" : "tutorial-mock-window"}>
        {!open ? (
          <div className="tutorial-mock-body">
            <p className="tutorial-mock-muted">{tn("tutorial", "notes_demo_count", 1)}</p>
            <div className={phase === "opening" ? "tutorial-note-row opening" : "tutorial-note-row"} data-testid="demo-notes-manual-row">
              <strong>{t("tutorial", "notes_demo_manual_title")}</strong>
              <span className="tutorial-mock-muted">{t("tutorial", "notes_demo_date_short")}</span>
            </div>
          </div>
        ) : (
          <div className="tutorial-mock-body" data-testid="demo-notes-manual-detail">
            <h4>{t("tutorial", "notes_demo_manual_title")}</h4>
            <p>{t("tutorial", "notes_demo_manual_intro")}</p>
            <h5>{t("tutorial", "notes_demo_manual_heading_a")}</h5>
            <ul>
              {[t("tutorial", "notes_demo_manual_point_1"), t("tutorial", "notes_demo_manual_point_2"), t("tutorial", "notes_demo_manual_point_3"), t("tutorial", "notes_demo_manual_point_4")].map((p, i) => (
                <li key={i}>
                  <Terms text={p} />
                </li>
              ))}
            </ul>
            <h5>{t("tutorial", "notes_demo_manual_heading_b")}</h5>
            <ul>
              {[t("tutorial", "notes_demo_manual_point_5"), t("tutorial", "notes_demo_manual_point_6"), t("tutorial", "notes_demo_manual_point_7")].map((p, i) => (
                <li key={i}>
                  <Terms text={p} />
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
    </div>
  );
}
