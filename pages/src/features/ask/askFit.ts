import { chatFitTarget, type ChatParts } from "../../components/fit/chatFit";

const SLACK = 10;

// Small differences are left alone, so the window does not twitch while an answer streams.
export function askFitHeight(parts: ChatParts, pageHeight: number): number | null {
  const target = chatFitTarget(parts);
  return Math.abs(target - pageHeight) > SLACK ? target : null;
}
