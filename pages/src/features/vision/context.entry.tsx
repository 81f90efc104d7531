import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeContextWindow;

// The root hands in the bar's close handler; the window also closes without one.
export default function VisionView({ onClose = close }: { onClose?: () => Promise<unknown> | void }) {
  return <Placeholder title="Vision" testId="view-context" onClose={onClose} />;
}
