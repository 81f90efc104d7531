import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { dockApi } from "../../api/dock";
import { warmUpMarkdown } from "../../components/Response";
import { WindowTitlebar } from "../../components/WindowTitlebar";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { useToast } from "../../lib/toast";
import { ResizeHandle } from "../../components/fit/ResizeHandle";
import { resizeWindowHeight, resizeWindowWidth } from "../../components/fit/resizeWindow";
import { useAutoResize } from "../../components/fit/useAutoResize";
import { useFollowEnd } from "../../components/fit/useFollowEnd";
import { useFramedSnapshot } from "../../hooks/useFramedSnapshot";
import { frameTask } from "../../lib/frame";
import { useConversations } from "../../components/conversations/useConversations";
import { useSettingsStore } from "../../stores/settingsStore";
import { AudioSourceNormaliser, audioSourceOverride, chooseMode, modeOf, type DetectionMode } from "./audioSource";
import { formatElapsed, LISTEN_WIDTH, listenHeightTarget, meterScales, needsResize, statusLine, TRANSLATION_WIDTH } from "./display";
import { languageName, ListenSession, type ListenDeps, type ListenState } from "./listenSession";
import { AnswerView } from "./answer/AnswerView";
import { prepareAnswer, splitAnswerLayout } from "./answer/answerText";
import "./listen.css";

export interface ListenWindowProps {
  listenWindowSizeRef: RefObject<HTMLDivElement>;
  onCloseWindow: () => Promise<unknown> | void;
}

// One session object per page; its deps read the latest toasts, texts and conversation hook.
function useListenSession(deps: Omit<ListenDeps, "fitLater">, fit: () => void): ListenSession {
  const latest = useRef(deps);
  latest.current = deps;
  const fitRef = useRef(fit);
  fitRef.current = fit;
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const [session] = useState(
    () =>
      new ListenSession({
        text: (ns, key, fallback) => latest.current.text(ns, key, fallback),
        toast: {
          success: (m, d) => latest.current.toast.success(m, d),
          error: (m, d) => latest.current.toast.error(m, d),
          warning: (m, d, a) => latest.current.toast.warning(m, d, a),
          info: (m, d) => latest.current.toast.info(m, d),
        },
        conversations: {
          createConversation: (...a) => latest.current.conversations.createConversation(...a),
          addMessage: (...a) => latest.current.conversations.addMessage(...a),
          generateTitle: (...a) => latest.current.conversations.generateTitle(...a),
        },
        audioSource: () => latest.current.audioSource(),
        fitLater: (ms) => {
          const t = setTimeout(() => {
            timers.current.delete(t);
            fitRef.current();
          }, ms);
          timers.current.add(t);
        },
      }),
  );
  useEffect(() => {
    session.start();
    const pending = timers.current;
    return () => {
      session.dispose();
      pending.forEach(clearTimeout);
      pending.clear();
    };
  }, [session]);
  return session;
}

function Icon({ name }: { name: "play" | "pause" | "stop" }) {
  const path = name === "play" ? "M4 2.5v11l9-5.5z" : name === "pause" ? "M4 2.5h3v11H4zM9 2.5h3v11H9z" : "M3.5 3.5h9v9h-9z";
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
      <path d={path} fill="currentColor" />
    </svg>
  );
}

function Meter({ level, live }: { level: number; live: boolean }) {
  return (
    <div className="listen-meter" data-testid="listen-meter" aria-hidden="true">
      {meterScales(level, live).map((scale, i) => (
        <span key={i} style={{ transform: `scaleY(${scale})` }} />
      ))}
    </div>
  );
}

const streamFields: ReadonlyArray<keyof ListenState> = ["currentAnswer", "micLevel"];

export function ListenWindow({ listenWindowSizeRef, onCloseWindow }: ListenWindowProps) {
  const { t } = useI18n();
  const toast = useToast();
  const conversations = useConversations();
  const storedSource = useSettingsStore((s) => s.audioSource);
  const setAudioSource = useSettingsStore((s) => s.setAudioSource);
  const [override] = useState(() => audioSourceOverride());
  const [normaliser] = useState(() => new AudioSourceNormaliser(override));
  const contentRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  // Once the user sized the window by hand, it is never fitted again.
  const autoFitOff = useRef(false);

  // The layout is read at most once a frame, however many chunks and timers ask for a fit.
  const [fitTask] = useState(() =>
    frameTask(() => {
      if (autoFitOff.current) return;
      const root = listenWindowSizeRef.current;
      const card = contentRef.current;
      if (!root || !card) return;
      const bar = root.querySelector<HTMLElement>('[data-testid="window-titlebar"]');
      // The card's full height: what it shows now, plus what its scroll areas hide.
      let hidden = 0;
      card.querySelectorAll<HTMLElement>(".listen-scroll").forEach((area) => {
        hidden = Math.max(hidden, area.scrollHeight - area.clientHeight);
      });
      const target = listenHeightTarget(bar ? bar.offsetHeight : null, card.offsetHeight + hidden);
      if (!needsResize(target, window.innerHeight)) return;
      resizeWindowHeight(target).catch((e) => logger.error("❌ Listen height fit failed:", {}, e));
    }),
  );
  useEffect(() => () => fitTask.cancel(), [fitTask]);
  const fit = useCallback(() => fitTask.request(), [fitTask]);

  const session = useListenSession(
    {
      text: (ns, key, fallback) => t(ns, key, fallback),
      toast,
      conversations,
      audioSource: () => override ?? useSettingsStore.getState().audioSource,
    },
    fit,
  );
  // An answer's chunks and the level come faster than frames: the window renders them once a frame,
  // with the latest state; any other change renders at once.
  const s = useFramedSnapshot(session.subscribe, () => session.state, streamFields);
  useFollowEnd(scrollRef, s.currentQuestion);
  const turnTranslationOff = useCallback(() => void session.disableTranslation(), [session]);

  // Once the window has settled, before any answer: the answer's text work and its markdown warm.
  useEffect(() => {
    const warm = setTimeout(() => {
      splitAnswerLayout(prepareAnswer("Warm up with React and SQL:\n- a point\n- another"));
      warmUpMarkdown();
    }, 1000);
    return () => clearTimeout(warm);
  }, []);

  useEffect(() => {
    void normaliser.check(storedSource, setAudioSource);
  }, [normaliser, storedSource, setAudioSource]);

  const answerLength = s.currentAnswer.length;
  useAutoResize({
    triggerResize: fit,
    deps: [s.translationEnabled, s.currentQuestion !== "", s.currentAnswer !== "", answerLength, Math.floor(answerLength / 50)],
    isRealtime: s.isAnswering,
    initialDelayMs: 300,
    throttleMs: 50,
  });

  const firstContextRender = useRef(true);
  useEffect(() => {
    if (firstContextRender.current) {
      firstContextRender.current = false;
      return;
    }
    fit();
  }, [s.railContextVisible, fit]);

  // The window widens for the translation column; the dock then places the panels again.
  const firstWidthRender = useRef(true);
  useEffect(() => {
    if (firstWidthRender.current) {
      firstWidthRender.current = false;
      return;
    }
    resizeWindowWidth(s.translationEnabled ? TRANSLATION_WIDTH : LISTEN_WIDTH)
      .then(() => dockApi.reflow())
      .catch((e) => logger.error("❌ Listen width change failed:", {}, e));
  }, [s.translationEnabled]);
  useEffect(
    () => () => {
      resizeWindowWidth(LISTEN_WIDTH)
        .then(() => dockApi.reflow())
        .catch((e) => logger.error("❌ Listen width reset failed:", {}, e));
    },
    [],
  );

  const status = statusLine(s);
  const mode = modeOf(storedSource);
  const pickMode = (next: DetectionMode) => {
    if (next === mode) return;
    void chooseMode(next, setAudioSource).catch((e) => logger.error("❌ Detection mode change failed:", {}, e));
  };
  const close = () => void Promise.resolve(onCloseWindow()).catch((e) => logger.error("❌ Failed to close Listen:", {}, e));
  const showIdle = !s.isListening && !s.currentQuestion;
  const live = s.isListening && !s.isPaused;

  return (
    <div className="listen-window" ref={listenWindowSizeRef} data-testid="view-listen">
      <WindowTitlebar title={t("windows", "listen_title", "Listen")} onClose={close} />
      <div className={s.railContextVisible ? "listen-card listen-card-hidden" : "listen-card"} ref={contentRef}>
        <div className="listen-status" data-testid="listen-status">
          <span className={`listen-dot listen-dot-${status.colour}${status.pulsing ? " listen-pulse" : ""}`} aria-hidden="true" />
          <span>{t("listen", status.key, status.fallback)}</span>
        </div>
        <div className={s.translationEnabled && !showIdle ? "listen-content listen-columns" : "listen-content listen-scroll"} ref={scrollRef} data-testid="listen-content">
          <div className="listen-content-inner">
            {showIdle ? (
              <div className="listen-idle" data-testid="listen-idle">
                <h2>{t("listen", "ready_title", "Ready when you are")}</h2>
                <p>{t("listen", "ready_hint", "Choose a mode, then press Start. Dorv will listen and answer detected questions.")}</p>
                {!s.hasContext && (
                  <button type="button" className="listen-button" data-testid="listen-add-context" onClick={() => session.openContext()}>
                    {t("listen", "ready_add_context", "Add context")}
                  </button>
                )}
              </div>
            ) : (
              <AnswerView
                question={s.currentQuestion}
                answer={s.currentAnswer}
                isStreaming={s.isAnswering}
                translationEnabled={s.translationEnabled}
                targetLanguageName={s.translateTargetLanguage ? languageName(s.translateTargetLanguage) : null}
                onTranslationOff={turnTranslationOff}
              />
            )}
          </div>
        </div>
        {s.isListening ? (
          <div className="listen-bar">
            <button
              type="button"
              className="listen-icon-button"
              data-testid="listen-pause"
              title={s.isPaused ? t("listen", "resume_tooltip", "Resume listening") : t("listen", "pause_tooltip", "Pause listening")}
              aria-label={s.isPaused ? t("listen", "resume_tooltip", "Resume listening") : t("listen", "pause_tooltip", "Pause listening")}
              onClick={() => void session.togglePause()}
            >
              <Icon name={s.isPaused ? "play" : "pause"} />
            </button>
            <Meter level={s.micLevel} live={live} />
            <span className="listen-elapsed" data-testid="listen-elapsed">
              {/* A joined session's start is not known here: no time rather than a false 00:00. */}
              {s.isListening && s.sessionStartedAt === null ? "--:--" : formatElapsed(s.elapsedSeconds)}
            </span>
            <button
              type="button"
              className="listen-icon-button listen-stop"
              data-testid="listen-stop"
              title={t("listen", "stop_tooltip", "Stop listening")}
              aria-label={t("listen", "stop_tooltip", "Stop listening")}
              onClick={() => session.stopListening()}
            >
              <Icon name="stop" />
            </button>
          </div>
        ) : (
          <div className="listen-bar">
            <button
              type="button"
              className="listen-button listen-start"
              data-testid="listen-start"
              disabled={s.isStarting}
              title={s.isStarting ? t("listen", "starting_tooltip", "Listen is starting") : t("listen", "start_tooltip", "Start listening")}
              onClick={() => void session.startListening()}
            >
              <Icon name="play" />
              <span>{s.isStarting ? t("listen", "starting", "Starting...") : t("listen", "start_listen", "Start")}</span>
            </button>
            <span className="listen-separator" aria-hidden="true" />
            <div className="listen-modes" role="radiogroup" aria-label={t("listen", "capture_mode_title", "Detection mode")}>
              {(
                [
                  ["free", t("listen", "capture_mode_free", "Free mode"), t("listen", "capture_mode_free_desc", "Listens to your microphone")],
                  ["interview", t("listen", "capture_mode_interview", "Interview / Meeting"), t("listen", "capture_mode_interview_desc", "Listens to the other side through your computer's audio")],
                ] as const
              ).map(([value, label, description]) => (
                <button
                  key={value}
                  type="button"
                  role="radio"
                  aria-checked={mode === value}
                  className={mode === value ? "listen-mode listen-mode-on" : "listen-mode"}
                  data-testid={`listen-mode-${value}`}
                  title={description}
                  onClick={() => pickMode(value)}
                >
                  {label}
                </button>
              ))}
            </div>
          </div>
        )}
      </div>
      {!s.railContextVisible && (
        <ResizeHandle
          minWidth={400}
          maxWidth={1200}
          minHeight={200}
          maxHeight={800}
          onResizeStart={() => {
            autoFitOff.current = true;
          }}
        />
      )}
    </div>
  );
}
