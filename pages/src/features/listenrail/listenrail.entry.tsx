import { ListenRailWindow } from "./ListenRailWindow";
import { shellRailDeps } from "./railWindow";
import "./listenrail.css";

export default function ListenRailView() {
  return <ListenRailWindow deps={shellRailDeps} />;
}
