import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeInputHistoryWindow;

export default function InputHistoryView() {
  return <Placeholder title="History" testId="view-inputhistory" onClose={close} />;
}
