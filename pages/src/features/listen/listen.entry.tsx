import { windowApi } from "../../api/windows";
import { Placeholder } from "../../components/Placeholder";

const close = windowApi.closeListenWindow;

export default function ListenView() {
  return <Placeholder title="Listen" testId="view-listen" onClose={close} closeRequest="listen:close-requested" />;
}
