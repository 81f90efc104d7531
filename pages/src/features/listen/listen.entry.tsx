import { useRef } from "react";
import { windowApi } from "../../api/windows";
import { ListenWindow } from "./ListenWindow";

export default function ListenView({ onClose }: { onClose?: () => Promise<unknown> | void }) {
  const ref = useRef<HTMLDivElement>(null);
  return <ListenWindow listenWindowSizeRef={ref} onCloseWindow={onClose ?? windowApi.requestListenWindowClose} />;
}
