import { windowApi } from "../../api/windows";
import { logger } from "../../lib/logger";

export type HubFlag = "listen" | "context" | "input" | "panel" | "notes" | "vision";
export type HubFlags = Record<HubFlag, boolean>;

export const CLICK_GUARD_MS = 300;

const closed: HubFlags = { listen: false, context: false, input: false, panel: false, notes: false, vision: false };

// The main bar's idea of which tool window is open. Clicks set a flag at once and put it back when the
// command fails; the back end's visibility reports correct it whenever a window is shown or hidden by
// anything else (a shortcut, an overlay, sign-out), so a click always goes the right way.
export class HubWindows {
  private state: HubFlags = { ...closed };
  private readonly subscribers = new Set<() => void>();
  private lastClick: Partial<Record<"panel" | "notes", number>> = {};

  constructor(private readonly now: () => number = () => Date.now()) {}

  get flags(): HubFlags {
    return this.state;
  }

  subscribe = (cb: () => void): (() => void) => {
    this.subscribers.add(cb);
    return () => this.subscribers.delete(cb);
  };

  private set(change: Partial<HubFlags>): void {
    this.state = { ...this.state, ...change };
    this.subscribers.forEach((cb) => cb());
  }

  // From "window-visibility-changed".
  visibilityChanged(window: string, visible: boolean): void {
    if (window in closed && window !== "vision") this.set({ [window]: visible } as Partial<HubFlags>);
  }

  private async toggle(flag: HubFlag, name: string, clears: HubFlag[], open: () => Promise<unknown>, close: () => Promise<unknown>) {
    const opening = !this.state[flag];
    const change: Partial<HubFlags> = { [flag]: opening };
    if (opening) for (const c of clears) change[c] = false;
    this.set(change);
    try {
      await (opening ? open() : close());
    } catch (e) {
      logger.error(`❌ ${name} failed:`, {}, e);
      this.set({ [flag]: !opening } as Partial<HubFlags>);
    }
  }

  private guarded(flag: "panel" | "notes"): boolean {
    const t = this.now();
    const last = this.lastClick[flag];
    if (last !== undefined && t - last < CLICK_GUARD_MS) return true;
    this.lastClick[flag] = t;
    return false;
  }

  listenClick = () =>
    this.toggle(
      "listen",
      "handleListenClick",
      ["notes", "panel"],
      async () => {
        await windowApi.openListenWindow();
        await windowApi.openListenRailWindow();
      },
      () => windowApi.requestListenWindowClose(),
    );

  visionClick = () => this.toggle("context", "handleVisionClick", ["notes", "panel"], windowApi.openContextWindow, windowApi.closeContextWindow);

  askClick = () => this.toggle("input", "handleAskClick", ["notes", "panel"], windowApi.openInputWindow, windowApi.closeInputWindow);

  settingsClick = async () => {
    if (this.guarded("panel")) return;
    await this.toggle("panel", "handleSettingsClick", ["notes"], windowApi.openPanelWindow, windowApi.closePanelWindow);
  };

  notesClick = async () => {
    if (this.guarded("notes")) return;
    await this.toggle(
      "notes",
      "handleNotesClick",
      ["panel"],
      async () => {
        await windowApi.openNotesWindow();
        await windowApi.openNotesRailWindow();
      },
      windowApi.closeNotesWindow,
    );
  };

  private async closeView(flag: HubFlag, name: string, close: () => Promise<unknown>) {
    this.set({ [flag]: false } as Partial<HubFlags>);
    try {
      await close();
    } catch (e) {
      logger.error(`❌ ${name} failed:`, {}, e);
      this.set({ [flag]: true } as Partial<HubFlags>);
    }
  }

  closeVision = () => this.closeView("context", "handleCloseVision", windowApi.closeContextWindow);
  closeAsk = () => this.closeView("input", "handleCloseAsk", windowApi.closeInputWindow);
  closeSettings = () => this.closeView("panel", "handleCloseSettings", windowApi.closePanelWindow);
  closeNotes = () => this.closeView("notes", "handleCloseNotes", windowApi.closeNotesWindow);
  closeListen = () => this.closeView("listen", "handleCloseListen", windowApi.requestListenWindowClose);

  quit = () => windowApi.quit().catch(() => {});
}
