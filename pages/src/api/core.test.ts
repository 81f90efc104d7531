// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { subscribe } from "./core";
import { updaterApi } from "./updater";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

const settle = () => new Promise((r) => setTimeout(r, 0));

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
