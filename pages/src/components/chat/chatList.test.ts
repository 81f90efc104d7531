import { describe, expect, it } from "vitest";
import type { ChatViewMessage } from "../../api/conversations";
import { chatListItems, isChatEmpty, isNearBottom, type ChatListInput } from "./chatList";

const user: ChatViewMessage = { id: "u", content: "q", from: "user", timestamp: new Date(1) };
const analysisEcho: ChatViewMessage = { id: "a", content: "The screen shows code.", from: "assistant", timestamp: new Date(2) };
const idle: ChatListInput = { messages: [], textChatResponse: "", isTextChatting: false, chatResponse: "", isCapturing: false, isAnalyzing: false, textSlow: false, visionSlow: false };

const kinds = (s: Partial<ChatListInput>) =>
  chatListItems({ ...idle, ...s }).map((i) => {
    if (i.kind === "message") return `message:${i.message.id}`;
    if (i.kind === "vision-waiting") return `vision-waiting:${i.label}${i.slow ? ":slow" : ""}`;
    if (i.kind === "waiting") return `waiting${i.slow ? ":slow" : ""}`;
    return i.kind;
  });

describe("the message list, top to bottom", () => {
  it.each<[string, Partial<ChatListInput>, string[]]>([
    ["nothing", {}, ["end"]],
    ["a finished analysis (a)", { chatResponse: "The screen shows code." }, ["analysis", "end"]],
    ["an analysis already kept as a message (a left out)", { chatResponse: " The screen shows code. ", messages: [analysisEcho] }, ["message:a", "end"]],
    ["an analysis the user already sent back is not an assistant message", { chatResponse: "q", messages: [user] }, ["analysis", "message:u", "end"]],
    ["capturing (b)", { isCapturing: true }, ["vision-waiting:capturing", "end"]],
    ["analysing without text (b)", { isAnalyzing: true }, ["vision-waiting:thinking", "end"]],
    ["analysing slowly (b)", { isAnalyzing: true, visionSlow: true }, ["vision-waiting:thinking:slow", "end"]],
    ["capturing while a slow hint is due shows no hint", { isCapturing: true, visionSlow: true }, ["vision-waiting:capturing", "end"]],
    ["analysing with text (c), no finished analysis", { isAnalyzing: true, chatResponse: "Partial" }, ["analysis-stream", "end"]],
    ["messages (d)", { messages: [user, analysisEcho] }, ["message:u", "message:a", "end"]],
    ["awaiting without text (e)", { messages: [user], isTextChatting: true }, ["message:u", "waiting", "end"]],
    ["awaiting slowly (e)", { messages: [user], isTextChatting: true, textSlow: true }, ["message:u", "waiting:slow", "end"]],
    ["streaming (e)", { messages: [user], isTextChatting: true, textChatResponse: "Ans" }, ["message:u", "stream", "end"]],
    ["an error text left after the answer ended (e)", { messages: [user], textChatResponse: "Error sending the message." }, ["message:u", "stream", "end"]],
    [
      "all at once, a to f",
      { chatResponse: "Older analysis", messages: [user], isTextChatting: true, isCapturing: true },
      ["analysis", "message:u", "waiting", "end"],
    ],
    ["analysis text and a stream together", { isAnalyzing: true, chatResponse: "x", messages: [user], textChatResponse: "y" }, ["analysis-stream", "message:u", "stream", "end"]],
  ])("%s", (_what, state, expected) => {
    expect(kinds(state)).toEqual(expected);
  });

  it.each<[string, Partial<ChatListInput>, boolean]>([
    ["nothing at all", {}, true],
    ["a message", { messages: [user] }, false],
    ["an analysis", { chatResponse: "a" }, false],
    ["capturing", { isCapturing: true }, false],
    ["analysing", { isAnalyzing: true }, false],
    ["awaiting", { isTextChatting: true }, false],
    ["an error text", { textChatResponse: "e" }, false],
  ])("empty state with %s: %s", (_what, state, empty) => {
    expect(isChatEmpty({ ...idle, ...state })).toBe(empty);
  });

  it.each([
    [1000, 800, 200, true],
    [1000, 752, 200, true],
    [1000, 751, 200, false],
    [1000, 0, 200, false],
  ])("height %i scrolled to %i in a %i box: at the bottom %s", (scrollHeight, scrollTop, clientHeight, near) => {
    expect(isNearBottom({ scrollHeight, scrollTop, clientHeight })).toBe(near);
  });
});
