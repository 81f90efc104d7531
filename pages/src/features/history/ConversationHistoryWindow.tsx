import { useCallback, useState } from "react";
import type { ConversationRecord } from "../../api/conversations";
import { pageEvents, type HistoryOwner } from "../../api/pageEvents";
import { windowApi } from "../../api/windows";
import { ConversationHistory } from "../../components/conversations/ConversationHistory";
import { asListType, type ListType } from "../../components/conversations/conversationList";
import { useSubscription } from "../../hooks/useSubscription";
import { logger } from "../../lib/logger";

declare global {
  interface Window {
    // Set by the history window's start-up script: the type it was first opened for.
    __conversationHistoryInitialType?: unknown;
  }
}

export type HistoryRoute = "inputhistory" | "contexthistory";

const owners: Record<HistoryRoute, { owner: HistoryOwner; close: () => Promise<void> }> = {
  inputhistory: { owner: "input", close: windowApi.closeInputHistoryWindow },
  contexthistory: { owner: "context", close: windowApi.closeContextHistoryWindow },
};

// The history beside Ask or Vision: a pick goes to the owner window alone, then this window hides.
export function ConversationHistoryWindow({ route }: { route: HistoryRoute }) {
  const { owner, close } = owners[route];
  const [type, setType] = useState<ListType | undefined>(() => asListType(window.__conversationHistoryInitialType));
  // The back end keeps this window and shows it again: what changed meanwhile must be listed.
  const [shown, setShown] = useState(0);

  useSubscription(
    pageEvents.onConversationHistoryShow,
    useCallback((payload: unknown) => {
      setType(asListType(payload));
      setShown((n) => n + 1);
    }, []),
  );

  const pick = async (conversation: ConversationRecord) => {
    try {
      await pageEvents.sendConversationSelected(owner, conversation);
    } catch (e) {
      logger.error("❌ Failed to hand the conversation to its window", { owner }, e);
    }
    try {
      await close();
    } catch (e) {
      logger.error("❌ Failed to close the history window", { route }, e);
    }
  };

  return (
    <div className="history-window" data-testid={`view-${route}`}>
      <ConversationHistory type={type} reloadKey={shown} onConversationSelected={(c) => void pick(c)} />
    </div>
  );
}
