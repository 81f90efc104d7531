import { NotesRailWindow } from "./NotesRailWindow";
import "./notes.css";

export default function NotesRailView() {
  return <NotesRailWindow />;
}
