import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeHubBrightnessWindow;

export default function HubBrightnessView() {
  return <Placeholder title="Opacity" testId="view-hubbrightness" onClose={close} />;
}
