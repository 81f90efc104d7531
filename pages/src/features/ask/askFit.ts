// The Ask window's height follows its content, between 400 and 480.
export const ASK_MIN_HEIGHT = 400;
export const ASK_MAX_HEIGHT = 480;
const SLACK = 10;

export interface AskParts {
  titleBar?: number;
  inputSection?: number;
  messageList?: number;
}

export function askFitTarget({ titleBar = 32, inputSection = 120, messageList = 120 }: AskParts): number {
  return Math.min(ASK_MAX_HEIGHT, Math.max(ASK_MIN_HEIGHT, titleBar + inputSection + messageList + 24 + 16));
}

// Small differences are left alone, so the window does not twitch while an answer streams.
export function askFitHeight(parts: AskParts, pageHeight: number): number | null {
  const target = askFitTarget(parts);
  return Math.abs(target - pageHeight) > SLACK ? target : null;
}
