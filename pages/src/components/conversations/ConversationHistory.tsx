import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { newConversationTitle, type ConversationRecord } from "../../api/conversations";
import { fill, translateCount } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { EmptyState } from "../EmptyState";
import { ChatBubbleIcon, CheckIcon, CrossIcon, HistoryIcon, PencilIcon, PinIcon, PlusIcon, SearchIcon, TrashIcon } from "../icons";
import { LoadingState } from "../LoadingState";
import { filterConversations, rowTime, splitPinned, type ListType, type TypeFilter } from "./conversationList";
import { useConversations, type ConversationsHook } from "./useConversations";

export interface ConversationHistoryProps {
  type?: ListType;
  onConversationSelected: (conversation: ConversationRecord) => void;
  // The list loads again each time this turns true.
  isOpen?: boolean;
  // Each new value loads the list again.
  reloadKey?: number;
  className?: string;
}

type T = (namespace: string, key: string, fallback?: string) => string;

function chipLabel(t: T, filter: TypeFilter): string {
  switch (filter) {
    case "all":
      return t("conversations", "filter_all", "All");
    case "ask":
      return t("conversations", "filter_ask", "Ask");
    case "listen":
      return t("conversations", "filter_listen", "Listen");
    case "context":
      return t("conversations", "filter_context", "Context");
    case "vision":
      return t("conversations", "filter_vision", "Vision");
  }
}
const chips: TypeFilter[] = ["all", "ask", "listen", "context", "vision"];

export function ConversationHistory({ type, onConversationSelected, isOpen = true, reloadKey, className }: ConversationHistoryProps) {
  const { t, tc, language } = useI18n();
  const hook = useConversations();
  const { conversations, loading, error, loadConversations, createConversation } = hook;
  const [search, setSearch] = useState("");
  // Taken once: a later type changes what a new conversation is, not the chosen chip.
  const [typeFilter, setTypeFilter] = useState<TypeFilter>(type ?? "all");
  const [showFilters, setShowFilters] = useState(false);
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [confirmingDelete, setConfirmingDelete] = useState<string | null>(null);

  // The hook loads when it mounts; after that, each opening and each reload request loads again.
  const seen = useRef({ isOpen, reloadKey });
  useEffect(() => {
    const before = seen.current;
    seen.current = { isOpen, reloadKey };
    if ((isOpen && !before.isOpen) || (isOpen && reloadKey !== before.reloadKey)) void loadConversations();
  }, [isOpen, reloadKey, loadConversations]);

  const startNew = async () => {
    const created = await createConversation(newConversationTitle(), type ?? "ask");
    if (created) onConversationSelected(created);
  };

  const kept = filterConversations(conversations, typeFilter, search);
  const { pinned, others } = splitPinned(kept);
  const searching = search.trim() !== "";

  const rowProps = { t, tc, language, hook, editing, setEditing, confirmingDelete, setConfirmingDelete, onPick: onConversationSelected };

  return (
    <div className={className ? `conversation-history ${className}` : "conversation-history"} data-testid="conversation-history">
      <div className="conversation-history-header">
        <HistoryIcon size={16} />
        <div>
          <h2>{t("conversations", "title", "Conversation History")}</h2>
          <p className="conversation-history-tip">{t("conversations", "sidebar_tip", "Click on a conversation to resume it")}</p>
        </div>
      </div>
      {type !== "listen" && (
        <button type="button" className="conversation-new" data-testid="conversation-new" onClick={() => void startNew()}>
          <PlusIcon size={14} />
          {t("conversations", "new", "New")}
        </button>
      )}
      <label className="conversation-search">
        <SearchIcon size={14} />
        <input
          type="search"
          value={search}
          placeholder={t("conversations", "search_placeholder", "Search conversations...")}
          aria-label={t("conversations", "search_placeholder", "Search conversations...")}
          data-testid="conversation-search"
          onInput={(e) => setSearch((e.target as HTMLInputElement).value)}
        />
      </label>
      <button type="button" className="conversation-filter-toggle" data-testid="conversation-filter-toggle" onClick={() => setShowFilters((s) => !s)}>
        {showFilters ? t("conversations", "hide_filters", "Masquer les filtres") : t("conversations", "filter_by_type", "Filtrer par type")}
      </button>
      {showFilters && (
        <div className="conversation-chips" role="group">
          {chips.map((c) => (
            <button key={c} type="button" className={c === typeFilter ? "conversation-chip active" : "conversation-chip"} aria-pressed={c === typeFilter} data-testid={`conversation-chip-${c}`} onClick={() => setTypeFilter(c)}>
              {chipLabel(t, c)}
            </button>
          ))}
        </div>
      )}
      <div className="conversation-list" data-testid="conversation-list">
        {loading ? (
          <LoadingState label={tc("loading", "Loading...")} />
        ) : kept.length === 0 ? (
          searching ? (
            <EmptyState
              icon={<SearchIcon size={20} />}
              title={fill(t("conversations", "search_no_results", 'No results for "{query}"'), { query: search.trim() })}
              description={t("conversations", "search_empty_description", "Try other words.")}
            />
          ) : (
            <EmptyState icon={<ChatBubbleIcon size={20} />} title={t("conversations", "empty_state", "No conversations yet")} description={t("conversations", "empty_description", "Your conversations will appear here.")} />
          )
        ) : (
          <>
            {pinned.length > 0 && (
              <section data-testid="conversation-pinned">
                <h3 className="conversation-section">{t("conversations", "pinned_section", "Pinned")}</h3>
                <ul>{pinned.map((c) => <Row key={c.id} conversation={c} {...rowProps} />)}</ul>
              </section>
            )}
            <section data-testid="conversation-recent">
              {pinned.length > 0 && <h3 className="conversation-section">{t("conversations", "recent_section", "Recent")}</h3>}
              <ul>{others.map((c) => <Row key={c.id} conversation={c} {...rowProps} />)}</ul>
            </section>
          </>
        )}
      </div>
      {error !== null && (
        <div className="conversation-error" role="alert" data-testid="conversation-error">
          {error}
        </div>
      )}
    </div>
  );
}

interface RowProps {
  conversation: ConversationRecord;
  t: T;
  tc: (key: string, fallback?: string) => string;
  language: string;
  hook: ConversationsHook;
  editing: { id: string; text: string } | null;
  setEditing: (e: { id: string; text: string } | null) => void;
  confirmingDelete: string | null;
  setConfirmingDelete: (id: string | null) => void;
  onPick: (conversation: ConversationRecord) => void;
}

function Row({ conversation: c, t, tc, language, hook, editing, setEditing, confirmingDelete, setConfirmingDelete, onPick }: RowProps) {
  const isEditing = editing?.id === c.id;
  const renameField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (isEditing) renameField.current?.focus();
  }, [isEditing]);

  if (confirmingDelete === c.id) {
    const remove = async () => {
      if (await hook.deleteConversation(c.id)) setConfirmingDelete(null);
    };
    return (
      <li className="conversation-row confirming" data-testid="conversation-row" data-id={c.id}>
        <span className="conversation-confirm-text">{t("conversations", "confirm_delete", "Delete this conversation?")}</span>
        <button type="button" className="conversation-delete-confirm" data-testid="conversation-delete-confirm" onClick={() => void remove()}>
          {t("conversations", "delete", "Delete")}
        </button>
        <button type="button" className="conversation-delete-cancel" data-testid="conversation-delete-cancel" onClick={() => setConfirmingDelete(null)}>
          {tc("cancel", "Cancel")}
        </button>
      </li>
    );
  }

  if (isEditing && editing) {
    const confirm = async () => {
      const text = editing.text.trim();
      if (!text) return;
      if (await hook.renameConversation(c.id, text)) setEditing(null);
    };
    const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.key === "Enter") void confirm();
      else if (e.key === "Escape") setEditing(null);
    };
    return (
      <li className="conversation-row editing" data-testid="conversation-row" data-id={c.id}>
        <input
          className="conversation-rename-input"
          data-testid="conversation-rename-input"
          value={editing.text}
          ref={renameField}
          onInput={(e) => setEditing({ id: c.id, text: (e.target as HTMLInputElement).value })}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="conversation-rename-confirm" title={t("conversations", "confirm_rename", "Confirm")} aria-label={t("conversations", "confirm_rename", "Confirm")} data-testid="conversation-rename-confirm" onClick={() => void confirm()}>
          <CheckIcon size={14} />
        </button>
        <button type="button" className="conversation-rename-cancel" title={tc("cancel", "Cancel")} aria-label={tc("cancel", "Cancel")} data-testid="conversation-rename-cancel" onClick={() => setEditing(null)}>
          <CrossIcon size={14} />
        </button>
      </li>
    );
  }

  const last = c.messages.at(-1)?.content;
  const pinLabel = c.metadata.pinned ? t("conversations", "unpin", "Unpin") : t("conversations", "pin", "Pin");
  return (
    <li className="conversation-row" data-testid="conversation-row" data-id={c.id}>
      <button type="button" className="conversation-pick" data-testid="conversation-pick" onClick={() => onPick(c)}>
        <span className={`conversation-icon type-${c.type}`}>
          <ChatBubbleIcon size={14} />
        </span>
        <span className="conversation-text">
          <span className="conversation-title" data-testid="conversation-title">
            {c.title}
          </span>
          <span className="conversation-last" data-testid="conversation-last">
            {last ?? t("conversations", "new_conversation", "New conversation")}
          </span>
          <span className="conversation-meta" data-testid="conversation-meta">
            {translateCount(language, "conversations", "messages_count", c.messages.length, "{count} messages")} • {rowTime(c.updatedAt, language)}
          </span>
        </span>
      </button>
      <span className="conversation-actions">
        <button type="button" className={c.metadata.pinned ? "conversation-pin pinned" : "conversation-pin"} title={pinLabel} aria-label={pinLabel} data-testid="conversation-pin" onClick={() => void hook.togglePin(c.id)}>
          <PinIcon size={14} />
        </button>
        <button type="button" title={t("conversations", "rename", "Rename")} aria-label={t("conversations", "rename", "Rename")} data-testid="conversation-rename" onClick={() => setEditing({ id: c.id, text: c.title })}>
          <PencilIcon size={14} />
        </button>
        <button type="button" title={t("conversations", "delete", "Delete")} aria-label={t("conversations", "delete", "Delete")} data-testid="conversation-delete" onClick={() => setConfirmingDelete(c.id)}>
          <TrashIcon size={14} />
        </button>
      </span>
    </li>
  );
}
