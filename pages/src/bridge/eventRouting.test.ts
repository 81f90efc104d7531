// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import routing from "../../../tests/fixtures/event_routing.json";
import { MockBackend } from "./mockBridge";

// The routing cases the shell's own test reads too, so the shell and its doubles route alike.
interface Table {
  listeners: Array<{ window: string; id: number; event: string; target: string | null }>;
  cases: Array<{ name: string; event: string; target: string | null; hears: Record<string, number[]> }>;
}
const table = routing as Table;

async function listen(backend: MockBackend, heard: Record<string, number[]>) {
  for (const l of table.listeners) {
    const w = backend.window(l.window);
    const handler = w.registerHandler(() => (heard[l.window] ??= []).push(l.id));
    await w.invoke("plugin:event|listen", { event: l.event, target: l.target, handler });
  }
}

describe("event routing of the mock bridge", () => {
  it.each(table.cases)("$name, sent by a page", async (c) => {
    const backend = new MockBackend();
    const heard: Record<string, number[]> = {};
    await listen(backend, heard);
    const sender = backend.window("notes");
    if (c.target === null) await sender.invoke("plugin:event|emit", { event: c.event, payload: null });
    else await sender.invoke("plugin:event|emit_to", { event: c.event, target: c.target, payload: null });
    expect(heard).toEqual(c.hears);
  });

  it.each(table.cases)("$name, sent by the back end", async (c) => {
    const backend = new MockBackend();
    const heard: Record<string, number[]> = {};
    await listen(backend, heard);
    backend.emit(c.event, null, c.target);
    expect(heard).toEqual(c.hears);
  });
});
