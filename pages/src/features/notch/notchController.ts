import { notchApi } from "../../api/notch";

export interface NotchMessage {
  message: string;
  notifType: string;
  durationMs: number;
}

// One message at a time: a new one replaces the one on show and restarts the hide timer. The window
// takes clicks only while a message is shown.
export class NotchController {
  private timer: ReturnType<typeof setTimeout> | null = null;
  current: NotchMessage | null = null;

  constructor(
    private readonly onChange: (m: NotchMessage | null) => void,
    private readonly setInteractive: (on: boolean) => Promise<unknown> = notchApi.setInteractive,
  ) {}

  notify(m: NotchMessage): void {
    this.cancel();
    this.current = { message: String(m?.message ?? ""), notifType: String(m?.notifType ?? "info"), durationMs: Number(m?.durationMs) || 0 };
    this.onChange(this.current);
    this.setInteractive(true).catch(() => {});
    this.timer = setTimeout(() => this.hide(), Math.max(0, this.current.durationMs));
  }

  hide(): void {
    this.cancel();
    if (!this.current) return;
    this.current = null;
    this.onChange(null);
    this.setInteractive(false).catch(() => {});
  }

  dispose(): void {
    this.cancel();
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
