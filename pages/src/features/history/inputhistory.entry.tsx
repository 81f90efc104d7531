import { ConversationHistoryWindow } from "./ConversationHistoryWindow";

export default function InputHistoryView() {
  return <ConversationHistoryWindow route="inputhistory" />;
}
