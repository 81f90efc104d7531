import { ListenTranscriptWindow } from "./ListenTranscriptWindow";

export default function ListenTranscriptView() {
  return <ListenTranscriptWindow />;
}
