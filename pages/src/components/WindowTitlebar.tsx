import type { MouseEvent as ReactMouseEvent, ReactNode } from "react";
import { useI18n } from "../i18n/useI18n";

export interface WindowTitlebarProps {
  title: ReactNode;
  onClose?: () => void;
  hideClose?: boolean;
  draggable?: boolean;
  onMouseDown?: (e: ReactMouseEvent<HTMLDivElement>) => void;
}

// The top bar of the tool windows. Where a window has a dock drag, a press on this bar starts it.
export function WindowTitlebar({ title, onClose, hideClose = false, draggable = true, onMouseDown }: WindowTitlebarProps) {
  const { tc } = useI18n();
  const close = tc("close", "Close");
  return (
    <div className={draggable ? "window-titlebar draggable-area" : "window-titlebar"} onMouseDown={onMouseDown} data-testid="window-titlebar">
      <span className="window-title">{title}</span>
      {!hideClose && (
        <button type="button" className="window-close no-drag" title={close} aria-label={close} onClick={onClose} onMouseDown={(e) => e.stopPropagation()}>
          <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
            <path d="M2 2l8 8M10 2l-8 8" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
          </svg>
        </button>
      )}
    </div>
  );
}
