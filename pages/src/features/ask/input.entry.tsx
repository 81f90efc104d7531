import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeInputWindow;

// The root hands in the bar's close handler; the window also closes without one.
export default function AskView({ onClose = close }: { onClose?: () => Promise<unknown> | void }) {
  return <Placeholder title="Ask" testId="view-input" onClose={onClose} />;
}
