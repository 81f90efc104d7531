// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { currentWindow, shellOps, windowApi, windowEvents } from "./windows";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

describe("page events", () => {
  it("a close request reaches only the Listen window, and nobody when it is not open", async () => {
    const heard: string[] = [];
    const listenWindow = backend.window("listen");
    const id = listenWindow.registerHandler(() => heard.push("listen"));
    await listenWindow.invoke("plugin:event|listen", { event: "listen:close-requested", target: null, handler: id });
    await windowApi.requestListenWindowClose();
    expect(heard).toEqual(["listen"]);
    await listenWindow.invoke("plugin:event|unlisten", { event: "listen:close-requested", handler: id });
    await expect(windowApi.requestListenWindowClose()).resolves.toBeNull();
    expect(heard).toEqual(["listen"]);
  });
});

const frame = { fromX: 10, fromY: 20, fromHeight: 300, x: 8, y: 18, width: 340, height: 320 };
const monitor = { name: "HDMI-1", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1, workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } } };

describe("each command and shell operation goes out under its wire name with exactly its arguments", () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ["openListenTranscriptWindow", () => windowApi.openListenTranscriptWindow(), "open_listen_transcript_window", {}],
    ["closeListenTranscriptWindow", () => windowApi.closeListenTranscriptWindow(), "close_listen_transcript_window", {}],
    ["applyTransparency", () => windowApi.applyTransparency(), "apply_transparency", {}],
    // Extra keys a caller's object carries stay home.
    ["setWindowFrameAtomic", () => windowApi.setWindowFrameAtomic({ ...frame, extra: 1 } as typeof frame), "set_window_frame_atomic", frame],
    ["currentMonitor", () => currentWindow.currentMonitor(), "plugin:window|current_monitor", {}],
    ["primaryMonitor", () => currentWindow.primaryMonitor(), "plugin:window|primary_monitor", {}],
    ["setPosition logical", () => currentWindow.setPosition(12.5, -3), "plugin:window|set_position", { x: 12.5, y: -3 }],
    ["setPosition physical", () => currentWindow.setPosition(0, 0, "physical"), "plugin:window|set_position", { x: 0, y: 0, physical: true }],
    ["setSize logical", () => currentWindow.setSize(420, 58), "plugin:window|set_size", { width: 420, height: 58 }],
    ["setSize physical", () => currentWindow.setSize(1920, 1080, "physical"), "plugin:window|set_size", { width: 1920, height: 1080, physical: true }],
    ["innerSize", () => currentWindow.innerSize(), "plugin:window|inner_size", {}],
    ["outerSize", () => currentWindow.outerSize(), "plugin:window|outer_size", {}],
    ["outerPosition", () => currentWindow.outerPosition(), "plugin:window|outer_position", {}],
    ["scaleFactor", () => currentWindow.scaleFactor(), "plugin:window|scale_factor", {}],
    ["setIgnoreCursorEvents", () => currentWindow.setIgnoreCursorEvents(true), "plugin:window|set_ignore_cursor_events", { ignore: true }],
    ["setFocusable", () => currentWindow.setFocusable(false), "plugin:window|set_focusable", { focusable: false }],
    ["close", () => currentWindow.close(), "plugin:window|close", {}],
    ["startDragging", () => currentWindow.startDragging(), "plugin:window|start_dragging", {}],
    ["openFile", () => shellOps.openFile({ title: "Pick", filters: [{ name: "PDF", extensions: ["pdf"] }] }), "plugin:dialog|open", { title: "Pick", filters: [{ name: "PDF", extensions: ["pdf"] }] }],
    ["openFile without options", () => shellOps.openFile(), "plugin:dialog|open", {}],
    ["restart", () => shellOps.restart(), "plugin:process|restart", {}],
  ])("%s", async (_name, call, command, args) => {
    backend.reply(command, null);
    await call();
    expect(backend.calls.map((c) => [c.window, c.command, c.args])).toEqual([["main", command, args]]);
  });

  it("hands the shell's answers on as they are, and its refusals as the rejection", async () => {
    backend.reply("plugin:window|current_monitor", monitor).reply("plugin:window|inner_size", { width: 840, height: 116 });
    await expect(currentWindow.currentMonitor()).resolves.toEqual(monitor);
    await expect(currentWindow.innerSize()).resolves.toEqual({ width: 840, height: 116 });
    backend.fail("set_window_frame_atomic", "Atomic window-frame update was cancelled");
    await expect(windowApi.setWindowFrameAtomic(frame)).rejects.toBe("Atomic window-frame update was cancelled");
  });
});

describe("window events", () => {
  it.each<[string, (cb: (v: unknown) => void, label?: string) => Promise<unknown>, string, unknown, unknown]>([
    ["onMoved", windowEvents.onMoved as never, "window:moved", { x: 100, y: -20 }, { x: 100, y: -20 }],
    ["onResized", windowEvents.onResized as never, "window:resized", { width: 840, height: 116 }, { width: 840, height: 116 }],
    ["onFocusChanged", windowEvents.onFocusChanged as never, "window:focused", { focused: true }, true],
  ])("%s hears its own window's event, not another window's", async (_name, on, event, payload, heard) => {
    const got: unknown[] = [];
    await on((v) => got.push(v));
    expect(backend.callsOf("plugin:event|listen")).toEqual([{ event, target: "main", handler: 1 }]);
    backend.emit(event, payload, "listen");
    expect(got).toEqual([]);
    backend.emit(event, payload, "main");
    expect(got).toEqual([heard]);
  });

  it("follows another window by its label, and stops when unsubscribed", async () => {
    const got: unknown[] = [];
    const stop = await windowEvents.onMoved((p) => got.push(p), "listen");
    backend.emit("window:moved", { x: 1, y: 2 }, "main");
    backend.emit("window:moved", { x: 3, y: 4 }, "listen");
    await stop();
    backend.emit("window:moved", { x: 5, y: 6 }, "listen");
    expect(got).toEqual([{ x: 3, y: 4 }]);
    expect(backend.listenerCount("window:moved")).toBe(0);
  });
});
