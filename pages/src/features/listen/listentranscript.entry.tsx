import { Placeholder } from "../../components/Placeholder";

export default function ListenTranscriptView() {
  return <Placeholder title="Transcript" testId="view-listentranscript" />;
}
