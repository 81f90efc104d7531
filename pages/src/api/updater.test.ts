// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { updaterApi } from "./updater";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("main");
});

describe("update events", () => {
  it("clamps update progress to 0..100", async () => {
    const seen: number[] = [];
    await updaterApi.onProgress((p) => seen.push(p));
    for (const percent of [-5, 42.5, 130]) backend.emit("update:progress", { percent });
    expect(seen).toEqual([0, 42.5, 100]);
  });
});
