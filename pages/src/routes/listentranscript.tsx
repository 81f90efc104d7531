import { Placeholder } from "../views/Placeholder";

export default function ListenTranscriptView() {
  return <Placeholder title="Transcript" testId="view-listentranscript" />;
}
