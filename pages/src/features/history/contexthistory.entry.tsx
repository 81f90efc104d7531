import { ConversationHistoryWindow } from "./ConversationHistoryWindow";

export default function ContextHistoryView() {
  return <ConversationHistoryWindow route="contexthistory" />;
}
