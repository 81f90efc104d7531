import { useRef } from "react";
import { SuggestionsWindow } from "./SuggestionsWindow";

export default function SuggestionsView() {
  const ref = useRef<HTMLDivElement>(null);
  return <SuggestionsWindow suggestionsWindowSizeRef={ref} />;
}
