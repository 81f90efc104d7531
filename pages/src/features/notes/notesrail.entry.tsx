import { Placeholder } from "../../components/Placeholder";

export default function NotesRailView() {
  return <Placeholder title="Notes" testId="view-notesrail" />;
}
