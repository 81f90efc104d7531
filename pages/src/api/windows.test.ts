// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { windowApi } from "./windows";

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
