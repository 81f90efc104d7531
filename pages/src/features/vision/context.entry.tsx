import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeContextWindow;

export default function VisionView() {
  return <Placeholder title="Vision" testId="view-context" onClose={close} />;
}
