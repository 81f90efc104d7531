import { Placeholder } from "../views/Placeholder";

export default function SuggestionsView() {
  return <Placeholder title="Suggestions" testId="view-suggestions" />;
}
