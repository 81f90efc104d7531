// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../test/mockBridge";
import { appInfoApi, chatStreamApi, conversationService, notesService, subscribe, tryRegisterShortcut, updaterApi, windowApi } from "./api";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("notesService", () => {
  it("asks nothing of the back end for a retention of 0 days", async () => {
    expect(await notesService.cleanupOldNotes(0)).toBe(0);
    expect(backend.calls).toEqual([]);
  });

  it("cleans up with the day count and hands back the number deleted", async () => {
    backend.reply("cleanup_old_notes", 3);
    expect(await notesService.cleanupOldNotes(30)).toBe(3);
    expect(backend.callsOf("cleanup_old_notes")).toEqual([{ autoDeleteDays: 30 }]);
  });

  it("leaves null fields out of an update so the stored colour stays", async () => {
    backend.reply("update_note", (a: unknown) => a);
    await notesService.updateNote("n1", { title: "T", color: null, tags: null, favorite: false });
    expect(backend.callsOf("update_note")).toEqual([{ id: "n1", title: "T", favorite: false }]);
  });

  it("creates manual notes with joined tags, and without tags when there are none", async () => {
    backend.reply("create_note", null);
    await notesService.createManualNote("A", "a", ["x", "y"]);
    await notesService.createManualNote("B", "b");
    expect(backend.callsOf("create_note")).toEqual([
      { title: "A", content: "a", noteType: "manual", status: "ready", tags: "x,y" },
      { title: "B", content: "b", noteType: "manual", status: "ready" },
    ]);
  });
});

describe("tryRegisterShortcut", () => {
  it("answers success or the back end's text and never rejects", async () => {
    backend.reply("register_app_shortcut", null);
    expect(await tryRegisterShortcut("listen", "CommandOrControl+Shift+L")).toEqual({ success: true });
    backend.fail("register_app_shortcut", "accelerator already taken");
    expect(await tryRegisterShortcut("opacity_up", "Alt+Up")).toEqual({ success: false, error: "accelerator already taken" });
    expect(backend.callsOf("register_app_shortcut")[1]).toEqual({ shortcutType: "opacity_up", accelerator: "Alt+Up" });
  });
});

describe("open_external", () => {
  it.each([
    ["https://dorv.example/help", true],
    ["http://localhost:8080/", true],
    ["mailto:team@dorv.example?subject=%5BDorv%5D", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["dorv://auth?token=x", false],
    ["not a url", false],
  ])("%s is opened: %s", async (url, opened) => {
    backend.reply("open_external", null);
    const result = appInfoApi.openExternal(url);
    if (opened) await expect(result).resolves.toBeNull();
    else await expect(result).rejects.toBe("only http, https and mailto links can be opened");
    expect(backend.callsOf("open_external")).toEqual(opened ? [{ url }] : []);
  });
});

describe("chat streams", () => {
  it("hear only the text sent to their own window", async () => {
    const chunks: string[] = [];
    let ended = 0;
    await chatStreamApi.onChunk((t) => chunks.push(t));
    await chatStreamApi.onEnd(() => ended++);
    backend.emit("text-chat-chunk", "for ask", "input");
    backend.emit("text-chat-end", { success: true }, "input");
    backend.emit("text-chat-chunk", "for main", "main");
    expect(chunks).toEqual(["for main"]);
    expect(ended).toBe(0);
  });

  it("send only the model and feature they are given", async () => {
    backend.reply("stream_chat", null);
    await chatStreamApi.streamChat([{ role: "user", content: "q" }], "tok");
    await chatStreamApi.streamChat([{ role: "user", content: "q" }], "tok", "gpt-5", "vision");
    expect(backend.callsOf("stream_chat")).toEqual([
      { messages: [{ role: "user", content: "q" }], token: "tok" },
      { messages: [{ role: "user", content: "q" }], token: "tok", model: "gpt-5", feature: "vision" },
    ]);
  });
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

  it("clamps update progress to 0..100", async () => {
    const seen: number[] = [];
    await updaterApi.onProgress((p) => seen.push(p));
    for (const percent of [-5, 42.5, 130]) backend.emit("update:progress", { percent });
    expect(seen).toEqual([0, 42.5, 100]);
  });
});

describe("subscribe", () => {
  it("drops a subscription that completes after the view went away", async () => {
    const heard: unknown[] = [];
    const stop = subscribe(() => updaterApi.onReady(() => heard.push("ready")));
    stop();
    await settle();
    await settle();
    backend.emit("update:ready");
    expect(heard).toEqual([]);
    expect(backend.listenerCount("update:ready")).toBe(0);
  });

  it("unsubscribes on cleanup once subscribed", async () => {
    const stop = subscribe(() => updaterApi.onReady(() => {}));
    await settle();
    expect(backend.listenerCount("update:ready")).toBe(1);
    stop();
    await settle();
    expect(backend.listenerCount("update:ready")).toBe(0);
  });
});

describe("conversationService", () => {
  const conv = (id: string, updatedAt: number, title = id) => ({
    id, title, type: "ask", createdAt: updatedAt, updatedAt, totalTokens: 10, noteIds: null, tags: null, pinned: false, messages: [],
  });

  it("sorts newest first and gives an empty list when the read fails", async () => {
    backend.reply("get_conversations", [conv("old", 1), conv("new", 3), conv("mid", 2)]);
    expect((await conversationService.getConversations({ type: "ask" })).map((c) => c.id)).toEqual(["new", "mid", "old"]);
    expect(backend.callsOf("get_conversations")).toEqual([{ conversationType: "ask" }]);
    backend.fail("get_conversations", "database is locked");
    expect(await conversationService.getConversations()).toEqual([]);
  });

  it("names an untitled conversation and ignores an empty rename", async () => {
    backend.reply("create_conversation", (a: { title: string }) => conv("c", 1, a.title));
    backend.reply("rename_conversation", null);
    expect((await conversationService.createConversation("   ", "ask")).title).toBe("Nouvelle conversation");
    await conversationService.renameConversation("c", "  ");
    await conversationService.renameConversation("c", " New name ");
    expect(backend.callsOf("rename_conversation")).toEqual([{ id: "c", newTitle: "New name" }]);
  });
});
