import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closePanelWindow;

// The root hands in the bar's close handler; the window also closes without one.
export default function SettingsView({ onClose = close }: { onClose?: () => Promise<unknown> | void }) {
  return <Placeholder title="Settings" testId="view-panel" onClose={onClose} />;
}
