import { EmptyState } from "../../components/EmptyState";
import { groupTranscript, type TranscriptEntry } from "../../components/transcript/transcript";
import { useI18n } from "../../i18n/useI18n";
import { useSettingsStore } from "../../stores/settingsStore";
import { CaptionsIcon } from "./icons";
import { PanelHeader } from "./PanelHeader";
import { formatDate } from "../../i18n/formats";

const timeOf = (ms: number, language: string) => formatDate(ms, language, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

// What Listen heard, one card per speaker's turn.
export function TranscriptPanel({ entries, isListening }: { entries: readonly TranscriptEntry[]; isListening: boolean }) {
  const { t, language } = useI18n();
  const audioSource = useSettingsStore((s) => s.audioSource);
  const groups = groupTranscript(entries, audioSource);
  return (
    <section className="rail-panel" data-testid="rail-transcript">
      <PanelHeader title={t("listen", "transcript_title", "Transcript")} subtitle={t("listen", "transcript_subtitle", "Follow what Listen hears in real time.")} />
      {groups.length === 0 ? (
        isListening ? (
          <EmptyState icon={<CaptionsIcon size={20} />} iconClassName="rail-pulse" title={t("listen", "waiting_transcription", "Waiting for transcription...")} />
        ) : (
          <EmptyState icon={<CaptionsIcon size={20} />} title={t("listen", "press_listen_start", "Press Start to begin listening")} description={t("listen", "transcript_empty_hint", "The transcript will appear here")} />
        )
      ) : (
        <div className="rail-scroll rail-cards">
          {groups.map((g) => (
            <article key={g.id} className={`rail-card rail-card-${g.source}`} data-testid="rail-transcript-group">
              <header>
                <strong>{g.source === "user" ? t("listen", "transcript_you", "You") : t("listen", "transcript_other", "Other side")}</strong>
                <time>{timeOf(g.timestamp, language)}</time>
              </header>
              <p>{g.text}</p>
            </article>
          ))}
        </div>
      )}
    </section>
  );
}
