// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { appInfoApi } from "./app";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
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
