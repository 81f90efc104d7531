// A stand-in for the back end and its shell in page tests: scripted command replies, a log of every
// call, and events routed between windows the way the shell routes them.
import { listenerHears } from "./eventRouting";
import type { NativeBridge } from "./ipc";

export type Reply = (args: unknown, window: string) => unknown | Promise<unknown>;

export interface Call {
  window: string;
  command: string;
  args: unknown;
}

interface Listener {
  window: MockWindow;
  id: number;
  event: string;
  target: string | null;
}

export class MockWindow implements NativeBridge {
  readonly testHooks = false;
  readonly handlers = new Map<number, (payload: unknown, event: string) => void>();
  private next = 1;

  constructor(
    readonly backend: MockBackend,
    readonly label: string,
  ) {}

  invoke(command: string, payload: unknown): Promise<unknown> {
    return this.backend.handle(this, command, payload);
  }
  registerHandler(handler: (payload: unknown, event: string) => void): number {
    const id = this.next++;
    this.handlers.set(id, handler);
    return id;
  }
  unregisterHandler(id: number): void {
    this.handlers.delete(id);
  }
}

export class MockBackend {
  readonly calls: Call[] = [];
  private readonly replies = new Map<string, Reply>();
  private readonly windows = new Map<string, MockWindow>();
  private listeners: Listener[] = [];

  // A value, a function of the arguments, or a rejection made with `fail`.
  reply(command: string, answer: unknown): this {
    this.replies.set(command, typeof answer === "function" ? (answer as Reply) : () => answer);
    return this;
  }
  fail(command: string, text: string): this {
    this.replies.set(command, () => Promise.reject(text));
    return this;
  }

  // The main window's onboarding with nothing to do: signed in, the tutorial seen, a microphone, and
  // an update page (its window never built here) whose check finds nothing once the main window listens.
  onboarded(): this {
    const monitor = { name: "screen", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
    const tell = () => (this.listenerCount("update:onboarding-complete") ? this.emit("update:onboarding-complete", null, "main") : setTimeout(tell, 5));
    return this.reply("get_auth_state", { isAuthenticated: true, token: "t" })
      .reply("get_settings", { hasSeenTutorial: true })
      .reply("get_permissions_status", { screen: "granted", accessibility: "granted", platform: "linux" })
      .reply("get_microphone_status", "granted")
      .reply("plugin:window|current_monitor", monitor)
      .reply("plugin:window|primary_monitor", monitor)
      .reply("plugin:window|set_position", null)
      .reply("close_update_window", null)
      .reply("open_update_window", () => {
        setTimeout(tell);
        return null;
      });
  }

  window(label: string): MockWindow {
    let w = this.windows.get(label);
    if (!w) {
      w = new MockWindow(this, label);
      this.windows.set(label, w);
    }
    return w;
  }

  // Makes `label` the window the page under test runs in.
  install(label = "main"): MockWindow {
    const w = this.window(label);
    (globalThis as unknown as { window: { __dorv?: NativeBridge } }).window.__dorv = w;
    return w;
  }

  callsOf(command: string): unknown[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  listenerCount(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  // An event from the back end: to every window, or to one label.
  emit(event: string, payload: unknown = null, target: string | null = null): void {
    for (const l of [...this.listeners]) {
      if (l.event !== event) continue;
      if (listenerHears(l.target, target)) l.window.handlers.get(l.id)?.(payload, event);
    }
  }

  async handle(w: MockWindow, command: string, args: unknown): Promise<unknown> {
    this.calls.push({ window: w.label, command, args });
    const a = (args ?? {}) as Record<string, unknown>;
    switch (command) {
      case "plugin:event|listen":
        this.listeners.push({ window: w, id: a.handler as number, event: a.event as string, target: (a.target as string | null) ?? null });
        return null;
      case "plugin:event|unlisten":
        this.listeners = this.listeners.filter((l) => !(l.window === w && l.id === a.handler));
        return null;
      case "plugin:event|emit":
        this.emit(a.event as string, a.payload ?? null);
        return null;
      case "plugin:event|emit_to":
        this.emit(a.event as string, a.payload ?? null, a.target as string);
        return null;
    }
    const reply = this.replies.get(command);
    if (!reply) throw `Command ${command} not found`;
    return await reply(args, w.label);
  }
}
