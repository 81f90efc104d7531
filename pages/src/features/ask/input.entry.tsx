import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeInputWindow;

export default function AskView() {
  return <Placeholder title="Ask" testId="view-input" onClose={close} />;
}
