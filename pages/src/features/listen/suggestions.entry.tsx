import { Placeholder } from "../../components/Placeholder";

export default function SuggestionsView() {
  return <Placeholder title="Suggestions" testId="view-suggestions" />;
}
