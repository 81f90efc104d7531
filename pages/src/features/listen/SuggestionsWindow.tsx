import type { RefObject } from "react";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import "./listen.css";

export interface Suggestion {
  id: string;
  text: string;
}

// In realtime mode answers come from the session itself; the list stays empty.
export function useSuggestions(): { suggestions: Suggestion[]; onSuggestionClick: (s: Suggestion) => void } {
  return {
    suggestions: [],
    onSuggestionClick: () => logger.info("💬 Manual suggestion answer is disabled in Listen realtime mode"),
  };
}

export function SuggestionsWindow({ suggestionsWindowSizeRef }: { suggestionsWindowSizeRef?: RefObject<HTMLDivElement> }) {
  const { t } = useI18n();
  const { suggestions, onSuggestionClick } = useSuggestions();
  return (
    <div className="listen-transcript" ref={suggestionsWindowSizeRef} data-testid="view-suggestions">
      <div className="listen-transcript-header">{t("suggestions", "smart_suggestions", "Smart Suggestions")}</div>
      {suggestions.length === 0 ? (
        <div className="listen-empty">
          <svg width="28" height="28" viewBox="0 0 24 24" aria-hidden="true">
            <path d="M4 4h16v11H8l-4 4z" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinejoin="round" />
          </svg>
          <strong>{t("suggestions", "no_suggestions", "No suggestions for now")}</strong>
          <span>{t("suggestions", "speak_to_generate", "Speak to generate questions")}</span>
        </div>
      ) : (
        <div className="listen-transcript-list">
          {suggestions.map((s) => (
            <button key={s.id} type="button" className="listen-button" onClick={() => onSuggestionClick(s)}>
              {s.text}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
