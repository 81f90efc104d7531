import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closePanelWindow;

export default function SettingsView() {
  return <Placeholder title="Settings" testId="view-panel" onClose={close} />;
}
