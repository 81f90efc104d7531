import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeContextHistoryWindow;

export default function ContextHistoryView() {
  return <Placeholder title="History" testId="view-contexthistory" onClose={close} />;
}
