// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { realtimeApi } from "./realtime";

let backend: MockBackend;
beforeEach(() => {
  backend = new MockBackend();
  backend.install("listen");
  backend.reply("start_realtime_session", null);
});

describe("realtimeApi.startSession", () => {
  it.each([
    ["no context", undefined, "mic", { token: "t", audioSource: "mic" }],
    ["a null context", null, "system", { token: "t", audioSource: "system" }],
    ["a context", { mode: "interview" }, "mix", { token: "t", audioSource: "mix", context: { mode: "interview" } }],
  ])("takes the token, the context and the audio source in that order (%s)", async (_name, context, source, sent) => {
    await realtimeApi.startSession("t", context, source);
    expect(backend.callsOf("start_realtime_session")).toEqual([sent]);
  });

  it("hands back the rejection text unchanged", async () => {
    backend.fail("start_realtime_session", "Session already active");
    await expect(realtimeApi.startSession("t", undefined, "mic")).rejects.toBe("Session already active");
  });
});
