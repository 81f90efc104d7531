import { useRef, useState } from "react";
import { realtimeApi } from "../../api/realtime";
import { useFollowEnd } from "../../components/fit/useFollowEnd";
import { groupTranscript, makeTranscriptEntry, type TranscriptEntry } from "../../components/transcript/transcript";
import { useSubscription } from "../../hooks/useSubscription";
import { useI18n } from "../../i18n/useI18n";
import { useSettingsStore } from "../../stores/settingsStore";
import "./listen.css";
import { formatDate } from "../../i18n/formats";

const onConnected = (h: (p: void) => void) => realtimeApi.onConnected(() => h());
const onDisconnected = (h: (p: void) => void) => realtimeApi.onDisconnected(() => h());
const timeOf = (ms: number, language: string) => formatDate(ms, language, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

// The running transcript of the session, opened beside the Listen window by the back end.
export function ListenTranscriptWindow() {
  const { t, language } = useI18n();
  const audioSource = useSettingsStore((s) => s.audioSource);
  const [entries, setEntries] = useState<TranscriptEntry[]>([]);
  const [listening, setListening] = useState(false);

  useSubscription(onConnected, () => {
    setListening(true);
    setEntries([]);
  });
  useSubscription(onDisconnected, () => setListening(false));
  useSubscription(realtimeApi.onTranscriptFinal, (p) => {
    const text = (p as { text?: unknown } | null)?.text;
    if (typeof text !== "string" || !text.trim()) return;
    setEntries((list) => [...list, makeTranscriptEntry(text)]);
  });

  const groups = groupTranscript(entries, audioSource);
  // The newest line stays in view unless the user scrolled back to read an older one.
  const area = useRef<HTMLDivElement>(null);
  useFollowEnd(area);
  return (
    <div className="listen-transcript" data-testid="view-listentranscript">
      <div className="listen-transcript-header">{t("listen", "transcript_label", "Transcript:")}</div>
      <div className="listen-transcript-scroll" ref={area} data-testid="transcript-scroll">
        {groups.length === 0 ? (
          <div className="listen-empty" data-testid="transcript-empty">
            {listening ? (
              <>
                <span className="listen-dot listen-dot-green listen-pulse" aria-hidden="true" />
                <strong>{t("listen", "waiting_transcription", "Waiting for transcription...")}</strong>
              </>
            ) : (
              <>
                <strong>{t("listen", "press_listen_start", "Press Start to begin listening")}</strong>
                <span>{t("listen", "transcript_empty_hint", "The transcript will appear here")}</span>
              </>
            )}
          </div>
        ) : (
          <div className="listen-transcript-list">
            {groups.map((g) => (
              <div key={g.id} className={g.source === "user" ? "listen-bubble listen-bubble-user" : "listen-bubble"} data-testid="transcript-bubble">
                <time>{timeOf(g.timestamp, language)}</time>
                <p>{g.text}</p>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
