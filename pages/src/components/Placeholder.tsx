import { useEffect, type ReactNode } from "react";
import { isBridgeAvailable, subscribe } from "../api/core";
import { pageEvents } from "../api/pageEvents";
import { logger } from "../lib/logger";
import { WindowTitlebar } from "./WindowTitlebar";

export interface PlaceholderProps {
  title: string;
  testId: string;
  onClose?: () => Promise<unknown> | void;
  // A page event that asks this window to close itself.
  closeRequest?: string;
  children?: ReactNode;
}

// A window whose own page is not there yet: its title bar, and it still closes when asked.
export function Placeholder({ title, testId, onClose, closeRequest, children }: PlaceholderProps) {
  useEffect(() => {
    if (!closeRequest || !onClose || !isBridgeAvailable()) return;
    return subscribe(() => pageEvents.listen(closeRequest, () => void Promise.resolve(onClose()).catch((e) => logger.error(`❌ Failed to close on ${closeRequest}:`, {}, e))));
  }, [closeRequest, onClose]);
  const close = onClose ? () => void Promise.resolve(onClose()).catch((e) => logger.error("❌ Failed to close window:", {}, e)) : undefined;
  return (
    <div className="tool-window" data-testid={testId}>
      <WindowTitlebar title={title} onClose={close} hideClose={!close} />
      <div className="tool-window-body">{children}</div>
    </div>
  );
}
