// The height a chat window (Ask, Vision) wants for its content, between 400 and 480.
export const CHAT_MIN_HEIGHT = 400;
export const CHAT_MAX_HEIGHT = 480;

export interface ChatParts {
  titleBar?: number;
  inputSection?: number;
  messageList?: number;
}

export function chatFitTarget({ titleBar = 32, inputSection = 120, messageList = 120 }: ChatParts): number {
  return Math.min(CHAT_MAX_HEIGHT, Math.max(CHAT_MIN_HEIGHT, titleBar + inputSection + messageList + 24 + 16));
}
