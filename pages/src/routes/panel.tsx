import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closePanelWindow;

export default function SettingsView() {
  return <Placeholder title="Settings" testId="view-panel" onClose={close} />;
}
