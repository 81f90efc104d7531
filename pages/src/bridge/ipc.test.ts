import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { emitTo, invoke, listen, listenToCurrentWindow, type NativeBridge } from "./ipc";

// A stand-in for the shell's injected script: records calls, answers from a table.
class FakeNative implements NativeBridge {
  readonly label = "main";
  readonly testHooks = false;
  calls: Array<{ command: string; payload: unknown }> = [];
  answers = new Map<string, (payload: unknown) => Promise<unknown>>();
  handlers = new Map<number, (payload: unknown, event: string) => void>();
  private next = 1;

  invoke(command: string, payload: unknown): Promise<unknown> {
    this.calls.push({ command, payload });
    const answer = this.answers.get(command);
    return answer ? answer(payload) : Promise.reject(`Command ${command} not found`);
  }
  registerHandler(handler: (payload: unknown, event: string) => void): number {
    const id = this.next++;
    this.handlers.set(id, handler);
    return id;
  }
  unregisterHandler(id: number): void {
    this.handlers.delete(id);
  }
  deliver(id: number, event: string, payload: unknown) {
    this.handlers.get(id)?.(payload, event);
  }
}

let fake: FakeNative;

beforeEach(() => {
  fake = new FakeNative();
  fake.answers.set("plugin:event|listen", async () => null);
  fake.answers.set("plugin:event|unlisten", async () => null);
  (globalThis as { window?: unknown }).window = { __dorv: fake };
});

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("invoke", () => {
  it("hands the command and its arguments over and resolves with the reply", async () => {
    fake.answers.set("get_version", async () => "1.1.2");
    await expect(invoke("get_version")).resolves.toBe("1.1.2");
    expect(fake.calls).toEqual([{ command: "get_version", payload: {} }]);
  });

  it.each([
    ["a plain text", () => Promise.reject("Command x not found"), "Command x not found"],
    ["an Error", () => Promise.reject(new Error("boom")), "boom"],
    ["something else", () => Promise.reject(42), "42"],
  ])("rejects with the error text when the back end answers %s", async (_what, answer, text) => {
    fake.answers.set("x", answer);
    await expect(invoke("x")).rejects.toBe(text);
  });

  it("rejects with a text when the page has no bridge", async () => {
    (globalThis as { window?: unknown }).window = {};
    await expect(invoke("get_version")).rejects.toBe("the back end is not available in this page");
  });

  it("passes raw bytes through untouched", async () => {
    fake.answers.set("send_audio_chunk", async () => null);
    const bytes = new Uint8Array([1, 2, 3]);
    await invoke("send_audio_chunk", bytes);
    expect(fake.calls[0].payload).toBe(bytes);
  });
});

describe("listen", () => {
  it("registers with the back end and hands delivered payloads to the handler", async () => {
    const heard: unknown[] = [];
    await listen("notes:created", (p) => heard.push(p));
    expect(fake.calls).toEqual([{ command: "plugin:event|listen", payload: { event: "notes:created", target: null, handler: 1 } }]);
    fake.deliver(1, "notes:created", { id: "n1" });
    expect(heard).toEqual([{ id: "n1" }]);
  });

  it("scopes a window listener to the window's label", async () => {
    await listenToCurrentWindow("text-chat-chunk", () => {});
    expect(fake.calls[0].payload).toMatchObject({ target: "main" });
  });

  it("stops hearing after unlisten, and unlistens once only", async () => {
    const heard: unknown[] = [];
    const unlisten = await listen("e", (p) => heard.push(p));
    await unlisten();
    await unlisten();
    fake.deliver(1, "e", 1);
    expect(heard).toEqual([]);
    expect(fake.calls.filter((c) => c.command === "plugin:event|unlisten")).toEqual([
      { command: "plugin:event|unlisten", payload: { event: "e", handler: 1 } },
    ]);
  });

  it("drops the handler when the back end refuses the registration", async () => {
    fake.answers.set("plugin:event|listen", () => Promise.reject("invalid event name"));
    await expect(listen("bad name", () => {})).rejects.toBe("invalid event name");
    expect(fake.handlers.size).toBe(0);
  });

  it("sends targeted events with their target", async () => {
    fake.answers.set("plugin:event|emit_to", async () => null);
    await emitTo("listen", "ping", { n: 1 });
    expect(fake.calls[0]).toEqual({ command: "plugin:event|emit_to", payload: { target: "listen", event: "ping", payload: { n: 1 } } });
  });
});
