import { windowApi } from "../../api/windows";
import { logger } from "../../lib/logger";
import { ContextWindow } from "./ContextWindow";
import type { VisionAnalysisView } from "./useVisionAnalysis";

const close = windowApi.closeContextWindow;

// The root hands in its Vision state and the bar's close handler; the window also closes without one.
export default function VisionView({ onClose = close, state: vision }: { onClose?: () => Promise<unknown> | void; state?: VisionAnalysisView }) {
  if (!vision) return null;
  return (
    <ContextWindow
      isCapturing={vision.isCapturing}
      isAnalyzing={vision.isAnalyzing}
      customPrompt={vision.customPrompt}
      setCustomPrompt={vision.setCustomPrompt}
      chatResponse={vision.chatResponse}
      chatResponseIsError={vision.chatResponseIsError}
      onAnalyzeClick={(automatic) => vision.handleAutoCaptureAndAnalyze(undefined, automatic)}
      contextWindowSizeRef={vision.contextWindowSizeRef}
      onClose={() => void Promise.resolve(onClose()).catch((e) => logger.error("❌ Failed to close window:", {}, e))}
      activeConversationId={vision.visionConversationId}
      onActiveConversationIdChange={vision.setVisionConversationId}
      conversation={vision.conversation}
      isWindowVisible={vision.isWindowVisible}
    />
  );
}
