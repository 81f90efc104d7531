import { currentWindowLabel, isBridgeAvailable } from "../bridge/ipc";
import { useAskChat } from "../features/ask/useAskChat";
import { useVisionAnalysis } from "../features/vision/useVisionAnalysis";
import { RootSwitch, type RootSwitchProps } from "./RootSwitch";

// The Ask and Vision state, held above their views (a view's error boundary may remount it) and in a
// chunk of its own: the bar and the other windows never load the chat code.
type Props = Omit<RootSwitchProps, "ask" | "vision">;

export function AskRoot(props: Props) {
  const ask = useAskChat(isBridgeAvailable() && currentWindowLabel() === "input");
  return <RootSwitch {...props} ask={ask} />;
}

export function VisionRoot(props: Props) {
  const vision = useVisionAnalysis(isBridgeAvailable() && currentWindowLabel() === "context");
  return <RootSwitch {...props} vision={vision} />;
}
