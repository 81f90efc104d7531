import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeInputHistoryWindow;

export default function InputHistoryView() {
  return <Placeholder title="History" testId="view-inputhistory" onClose={close} />;
}
