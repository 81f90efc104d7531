import { NotesRailWindow } from "./rail/NotesRailWindow";
import "./notes.css";

export default function NotesRailView() {
  return <NotesRailWindow />;
}
