import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeListenRailWindow;

export default function ListenRailView() {
  return <Placeholder title="Listen" testId="view-listenrail" onClose={close} />;
}
