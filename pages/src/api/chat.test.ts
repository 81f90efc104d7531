// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { chatStreamApi, type ChatEnd } from "./chat";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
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

  it("hand on an end without a model as it came", async () => {
    const ends: ChatEnd[] = [];
    await chatStreamApi.onEnd((e) => ends.push(e));
    const end: ChatEnd = { success: false, usage: null, model: null };
    backend.emit("text-chat-end", end, "main");
    expect(ends).toEqual([end]);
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
