import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeListenRailWindow;

export default function ListenRailView() {
  return <Placeholder title="Listen" testId="view-listenrail" onClose={close} />;
}
