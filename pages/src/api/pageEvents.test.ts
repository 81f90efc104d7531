// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import type { ConversationRecord } from "./conversations";
import { pageEvents as pe } from "./pageEvents";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

const theme = { currentTheme: { id: "dark" }, currentMode: "dark", backgroundOpacity: 70, customThemes: [], sourceId: "w1" };
const record = { id: "c1", title: "Hi", type: "ask", messages: [] } as unknown as ConversationRecord;

type Case = [event: string, send: () => Promise<void>, to: string | null, payload: unknown, listen: (cb: (p?: unknown) => void) => Promise<unknown>, heard: unknown];

// Every event one page sends another: whom it goes to, what it carries, and what the listener hands on.
const cases: Case[] = [
  ["theme-sync", () => pe.sendThemeSync(theme), null, theme, pe.onThemeSync as never, theme],
  ["tutorial:restart", () => pe.sendTutorialRestart(), "main", null, pe.onTutorialRestart, undefined],
  ["permissions:onboarding-complete", () => pe.sendPermissionsOnboardingComplete(), "main", null, pe.onPermissionsOnboardingComplete, undefined],
  ["update:found", () => pe.sendUpdateFound(), "main", null, pe.onUpdateFound, undefined],
  ["update:onboarding-complete", () => pe.sendUpdateOnboardingComplete(), "main", null, pe.onUpdateOnboardingComplete, undefined],
  ["listen:close-requested", () => pe.sendListenCloseRequested(), "listen", null, pe.onListenCloseRequested, undefined],
  ["realtime:mic-level", () => pe.sendMicLevel(0.4), null, 0.4, pe.onMicLevel as never, 0.4],
  [
    "listen:rail-state",
    () => pe.sendListenRailState({ isListening: true, translationEnabled: false, translateTargetLanguage: null }),
    "listenrail",
    { isListening: true, translationEnabled: false, translateTargetLanguage: null },
    pe.onListenRailState as never,
    { isListening: true, translationEnabled: false, translateTargetLanguage: null },
  ],
  ["listenrail:translate-action", () => pe.sendTranslateAction({ type: "select", language: "de" }), "listen", { type: "select", language: "de" }, pe.onTranslateAction as never, { type: "select", language: "de" }],
  ["listenrail:context-visibility", () => pe.sendContextVisibility(true), "listen", { visible: true }, pe.onContextVisibility as never, { visible: true }],
  ["listenrail:open-content", () => pe.sendOpenRailContent(), "listenrail", { content: "context" }, pe.onOpenRailContent as never, { content: "context" }],
  ["listencontext:cleared", () => pe.sendListenContextCleared(), "listenrail", null, pe.onListenContextCleared, undefined],
  ["notesrail:select", () => pe.sendNotesRailSelect("favorites"), null, { selection: "favorites" }, pe.onNotesRailSelect as never, { selection: "favorites" }],
  ["notes:selection-state", () => pe.sendNotesSelectionState("calendar"), "notesrail", { selection: "calendar" }, pe.onNotesSelectionState as never, { selection: "calendar" }],
  ["conversationhistory:selected", () => pe.sendConversationSelected("input", record), "input", record, pe.onConversationSelected as never, record],
];

describe("page-to-page events", () => {
  it.each(cases)("%s goes out as sent and reaches its listener", async (event, send, to, payload, on, heard) => {
    const receiver = to ?? "main";
    backend.install(receiver);
    const got: unknown[] = [];
    await on((p?: unknown) => got.push(p));
    backend.install(to === null ? "main" : "sender");
    await send();
    const sent = backend.calls.filter((c) => c.command.startsWith("plugin:event|emit"));
    expect(sent.map((c) => [c.command, c.args])).toEqual([
      to === null ? ["plugin:event|emit", { event, payload }] : ["plugin:event|emit_to", { target: to, event, payload }],
    ]);
    expect(got).toEqual([heard]);
  });

  it("a history pick reaches only its owner's listener, and a history window hears only its own show", async () => {
    const heard: string[] = [];
    for (const owner of ["input", "context"] as const) {
      backend.install(owner);
      await pe.onConversationSelected((c) => heard.push(`${owner}:${c.id}`));
    }
    for (const history of ["inputhistory", "contexthistory"]) {
      backend.install(history);
      await pe.onConversationHistoryShow((t) => heard.push(`${history}:${t}`));
    }
    expect(backend.callsOf("plugin:event|listen").map((a) => (a as { target: string }).target)).toEqual(["input", "context", "inputhistory", "contexthistory"]);
    backend.install("contexthistory");
    await pe.sendConversationSelected("context", record);
    backend.emit("conversationhistory:show", "ask", "inputhistory");
    expect(heard).toEqual(["context:c1", "inputhistory:ask"]);
  });
});
