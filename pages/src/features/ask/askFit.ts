import { CHAT_MAX_HEIGHT, CHAT_MIN_HEIGHT, chatFitTarget, type ChatParts } from "../../components/fit/chatFit";

// The Ask window's height follows its content, between 400 and 480.
export const ASK_MIN_HEIGHT = CHAT_MIN_HEIGHT;
export const ASK_MAX_HEIGHT = CHAT_MAX_HEIGHT;
const SLACK = 10;

export type AskParts = ChatParts;
export const askFitTarget = chatFitTarget;

// Small differences are left alone, so the window does not twitch while an answer streams.
export function askFitHeight(parts: AskParts, pageHeight: number): number | null {
  const target = askFitTarget(parts);
  return Math.abs(target - pageHeight) > SLACK ? target : null;
}
