import { windowApi } from "../services/api";
import { Placeholder } from "../views/Placeholder";

const close = windowApi.closeListenWindow;

export default function ListenView() {
  return <Placeholder title="Listen" testId="view-listen" onClose={close} closeRequest="listen:close-requested" />;
}
