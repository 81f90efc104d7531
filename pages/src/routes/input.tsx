import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeInputWindow;

export default function AskView() {
  return <Placeholder title="Ask" testId="view-input" onClose={close} />;
}
