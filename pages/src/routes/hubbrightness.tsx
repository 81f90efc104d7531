import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeHubBrightnessWindow;

export default function HubBrightnessView() {
  return <Placeholder title="Opacity" testId="view-hubbrightness" onClose={close} />;
}
