import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeContextWindow;

export default function VisionView() {
  return <Placeholder title="Vision" testId="view-context" onClose={close} />;
}
