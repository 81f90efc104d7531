import type { ConversationRecord } from "../../api/conversations";
import { ConversationHistory } from "../../components/conversations/ConversationHistory";
import { Response } from "../../components/Response";
import { useI18n } from "../../i18n/useI18n";
import { CrossIcon } from "./icons";

export interface QuestionCard {
  id: string;
  question: string;
  answer: string | null;
}

// One card per question; the answer is the assistant message right after it, when there is one.
export function questionCards(conversation: ConversationRecord): QuestionCard[] {
  const cards: QuestionCard[] = [];
  const list = conversation.messages ?? [];
  list.forEach((m, i) => {
    if (m.role !== "user") return;
    const next = list[i + 1];
    cards.push({ id: m.id, question: m.content, answer: next && next.role === "assistant" ? next.content : null });
  });
  return cards;
}

export function ListenConversationReadOnlyView({ conversation, onClose }: { conversation: ConversationRecord; onClose: () => void }) {
  const { t, tc } = useI18n();
  return (
    <div className="rail-readonly" data-testid="rail-history-conversation">
      <header className="rail-panel-header">
        <h2>{conversation.title}</h2>
        <button type="button" className="rail-icon-button" aria-label={tc("close", "Close")} title={tc("close", "Close")} data-testid="rail-history-close" onClick={onClose}>
          <CrossIcon size={14} />
        </button>
      </header>
      <div className="rail-scroll rail-cards">
        {questionCards(conversation).map((c) => (
          <article key={c.id} className="rail-card" data-testid="rail-history-card">
            <div className="rail-question-label">{t("listen", "question_label", "Question")}</div>
            <p className="rail-question">{c.question}</p>
            {c.answer !== null ? (
              <div className="rail-answer">
                <Response text={c.answer} />
              </div>
            ) : null}
          </article>
        ))}
      </div>
    </div>
  );
}

export function HistoryPanel({ open, conversation, onPick, onClose }: { open: boolean; conversation: ConversationRecord | null; onPick: (c: ConversationRecord) => void; onClose: () => void }) {
  return (
    <section className="rail-panel" data-testid="rail-history">
      {conversation ? <ListenConversationReadOnlyView conversation={conversation} onClose={onClose} /> : <ConversationHistory type="listen" isOpen={open} onConversationSelected={onPick} className="rail-history-list" />}
    </section>
  );
}
