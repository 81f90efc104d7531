// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { notesApi } from "../api/notes";
import { MockBackend } from "../bridge/mockBridge";
import { useSubscription } from "./useSubscription";

let backend: MockBackend;
let heard: string[];

function Deleted({ tag }: { tag: string }) {
  useSubscription(notesApi.onNoteDeleted, (p) => heard.push(`${tag}:${p.id}`));
  return null;
}

const settle = () => act(async () => {});

beforeEach(() => {
  backend = new MockBackend();
  backend.install("notes");
  heard = [];
});
afterEach(() => cleanup());

describe("useSubscription", () => {
  it("hears while mounted, with the latest handler, and stops when unmounted", async () => {
    const view = render(<Deleted tag="a" />);
    await settle();
    backend.emit("notes:deleted", { id: "n1" });
    view.rerender(<Deleted tag="b" />);
    backend.emit("notes:deleted", { id: "n2" });
    expect(backend.callsOf("plugin:event|listen")).toHaveLength(1);
    view.unmount();
    await settle();
    backend.emit("notes:deleted", { id: "n3" });
    expect(heard).toEqual(["a:n1", "b:n2"]);
    expect(backend.listenerCount("notes:deleted")).toBe(0);
  });

  it("drops a subscription that the back end confirms only after the view unmounted", async () => {
    let confirm: (() => void) | null = null;
    const window = backend.window("notes");
    const original = window.invoke.bind(window);
    window.invoke = (command, payload) =>
      command === "plugin:event|listen" ? new Promise((ok) => (confirm = () => ok(original(command, payload)))) : original(command, payload);
    const view = render(<Deleted tag="late" />);
    view.unmount();
    await act(async () => confirm?.());
    await settle();
    backend.emit("notes:deleted", { id: "n4" });
    expect(heard).toEqual([]);
    expect(backend.listenerCount("notes:deleted")).toBe(0);
    expect(backend.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });
});
