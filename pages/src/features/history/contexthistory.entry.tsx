import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeContextHistoryWindow;

export default function ContextHistoryView() {
  return <Placeholder title="History" testId="view-contexthistory" onClose={close} />;
}
