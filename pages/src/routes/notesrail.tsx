import { Placeholder } from "../views/Placeholder";

export default function NotesRailView() {
  return <Placeholder title="Notes" testId="view-notesrail" />;
}
