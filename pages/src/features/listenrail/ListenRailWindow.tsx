import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { isBridgeAvailable, subscribe } from "../../api/core";
import { pageEvents, type TranslateAction } from "../../api/pageEvents";
import { realtimeApi } from "../../api/realtime";
import { windowApi, windowEvents } from "../../api/windows";
import { HudButton } from "../../components/HudButton";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { HistoryPanel } from "./HistoryPanel";
import { CaptionsIcon, ContextIcon, EarIcon, HistoryIcon, TranslateIcon } from "./icons";
import { ListenContextDialog } from "./ListenContextDialog";
import { ListenRail, type RailContent, type RailDeps } from "./listenRail";
import { StreamGuard } from "./setupChat";
import { TranscriptPanel } from "./TranscriptPanel";
import { TranslatePanel } from "./TranslatePanel";

// The rail's events: the Listen page's state and requests, the live transcript, and the Listen
// window's moves, which the rail follows.
function listenTo(rail: ListenRail): () => void {
  const stops = [
    subscribe(() => pageEvents.onListenRailState((p) => rail.onRailState(p))),
    subscribe(() => pageEvents.onOpenRailContent((p) => rail.openContent((p as { content?: unknown } | null)?.content))),
    subscribe(() => realtimeApi.onConnected(() => rail.onConnected())),
    subscribe(() => realtimeApi.onTranscriptFinal((p) => rail.onTranscriptFinal(p))),
    subscribe(() =>
      windowApi.onWindowVisibilityChanged((p) => {
        if (p?.window === "listen" && p.visible === true) void rail.follow();
      }),
    ),
    subscribe(() => windowEvents.onMoved(() => void rail.follow(), "listen")),
    subscribe(() => windowEvents.onResized(() => void rail.follow(), "listen")),
  ];
  return () => stops.forEach((stop) => stop());
}

const sendTranslate = (action: TranslateAction) => pageEvents.sendTranslateAction(action).catch((e) => logger.warn("Translate choice not sent", { error: String(e) }));

export function ListenRailWindow({ deps }: { deps: RailDeps }) {
  const { t } = useI18n();
  const [rail] = useState(() => new ListenRail(deps));
  // Outlives the context panel: a panel rebuilt during an answer waits for it.
  const [guard] = useState(() => new StreamGuard());
  const s = useStore(rail.store);

  useEffect(() => {
    const stop = isBridgeAvailable() ? listenTo(rail) : () => {};
    return () => {
      stop();
      rail.dispose();
    };
  }, [rail]);

  const button = (content: Exclude<RailContent, "none">, label: string, icon: JSX.Element, disabled = false) => (
    <HudButton label={label} active={s.expandedContent === content} disabled={disabled} testId={`rail-button-${content}`} onClick={() => rail.choose(content)}>
      {icon}
    </HudButton>
  );
  const contextTip = s.isListening ? t("listen", "context_unavailable_while_listening", "Context can't be changed while listening") : t("listen", "context.button", "Context");

  const panel = () => {
    switch (s.shownContent) {
      case "transcript":
        return <TranscriptPanel entries={s.transcript} isListening={s.isListening} />;
      case "translate":
        return <TranslatePanel enabled={s.translationEnabled} target={s.translateTargetLanguage} onAction={sendTranslate} />;
      case "history":
        return <HistoryPanel open={s.contentVisible} conversation={s.historyConversation} onPick={(c) => rail.openHistoryConversation(c)} onClose={() => rail.openHistoryConversation(null)} />;
      case "context":
        return <ListenContextDialog guard={guard} isListening={s.isListening} />;
    }
  };

  return (
    <div
      className={s.layoutExpanded ? "listen-rail expanded" : "listen-rail"}
      data-testid="view-listenrail"
      data-content={s.expandedContent}
      data-shown={s.layoutExpanded ? s.shownContent : "none"}
      data-visible={s.contentVisible}
    >
      {s.layoutExpanded ? <div className={s.contentVisible ? "rail-content shown" : "rail-content"}>{s.contentVisible ? panel() : null}</div> : null}
      <nav className="rail-buttons" aria-label={t("listen", "listen_suffix", "Listen")}>
        <HudButton label={t("listen", "listen_suffix", "Listen")} active={s.expandedContent === "none"} testId="rail-button-listen" onClick={() => rail.choose("none")}>
          <EarIcon />
        </HudButton>
        <hr className="rail-separator" />
        {button("transcript", t("listen", "transcript_suffix", "Transcript"), <CaptionsIcon />)}
        {button("context", contextTip, <ContextIcon />, s.isListening)}
        {button("history", t("listen", "history_title", "History"), <HistoryIcon />)}
        {button("translate", t("listen", "translate", "Translate"), <TranslateIcon className={s.translationEnabled ? "rail-translate-on" : undefined} />)}
      </nav>
    </div>
  );
}
