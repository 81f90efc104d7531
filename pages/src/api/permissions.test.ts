// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { GRANTED_ONCE_KEY, classifyProbeError, createMicrophonePermission, type MediaAccess } from "./permissions";

class FakeMedia implements MediaAccess {
  probes = 0;
  stopped = 0;
  failWith: string | null = null;
  permission: "granted" | "denied" | "prompt" | undefined = "prompt";
  release: (() => void) | null = null;
  hold = false;
  async getUserMedia() {
    this.probes++;
    if (this.hold) await new Promise<void>((r) => (this.release = r));
    if (this.failWith) throw Object.assign(new Error(`probe: ${this.failWith}`), { name: this.failWith });
    return { getTracks: () => [{ stop: () => this.stopped++ }, { stop: () => this.stopped++ }] };
  }
  async queryPermission() {
    return this.permission;
  }
}

let backend: MockBackend;
let media: FakeMedia;
let clock: number;
const machine = () => createMicrophonePermission(media, () => clock);

beforeEach(() => {
  backend = new MockBackend();
  backend.install("listen");
  media = new FakeMedia();
  clock = 1_000_000;
  localStorage.clear();
});
afterEach(() => localStorage.clear());

describe("classifyProbeError", () => {
  it.each([
    ["NotFoundError", "device-not-found"],
    ["DevicesNotFoundError", "device-not-found"],
    ["NotReadableError", "device-unavailable"],
    ["TrackStartError", "device-unavailable"],
    ["AbortError", "device-unavailable"],
    ["NotAllowedError", "permission-denied"],
    ["PermissionDeniedError", "permission-denied"],
    ["SecurityError", "permission-denied"],
    ["OverconstrainedError", "unknown"],
  ])("%s → %s", (name, reason) => expect(classifyProbeError({ name })).toBe(reason));
});

describe("requestMicrophone", () => {
  it.each([
    ["the back end grants", true, null, { granted: true }, "true"],
    ["the back end refuses", false, null, { granted: false, reason: "permission-denied" }, null],
    ["the back end refuses, its status says denied", false, null, { granted: false, reason: "permission-denied" }, null, "denied"],
    ["the back end refuses, no input device", false, null, { granted: false, reason: "device-not-found" }, "true", "device-not-found"],
    ["the back end refuses, the device is busy", false, null, { granted: false, reason: "device-unavailable" }, "true", "device-unavailable"],
    ["no answer, the probe works", null, null, { granted: true }, "true"],
    ["no answer, the browser refuses", null, "NotAllowedError", { granted: false, reason: "permission-denied", error: "probe: NotAllowedError" }, null],
    ["no answer, no device", null, "NotFoundError", { granted: false, reason: "device-not-found", error: "probe: NotFoundError" }, "true"],
  ])("%s", async (_what, answer, failure, expected, flag, status?: string) => {
    localStorage.setItem(GRANTED_ONCE_KEY, "true");
    backend.reply("request_microphone_access", answer);
    if (status) backend.reply("get_microphone_status", status);
    media.failWith = failure;
    expect(await machine().requestMicrophone()).toEqual(expected);
    expect(localStorage.getItem(GRANTED_ONCE_KEY)).toBe(flag);
    expect(media.probes).toBe(answer === null ? 1 : 0);
    expect(backend.callsOf("get_microphone_status")).toHaveLength(answer === false ? 1 : 0);
  });

  it("probes when the command fails, and stops every track it opened", async () => {
    backend.fail("request_microphone_access", "Command request_microphone_access not found");
    expect(await machine().requestMicrophone()).toEqual({ granted: true });
    expect(media.stopped).toBe(2);
  });
});

describe("getMicrophoneStatus", () => {
  it.each([
    ["granted", "true"],
    ["denied", null],
    ["restricted", "true"],
    ["not-determined", "true"],
  ])("takes the back end's %s as it is", async (answer, flag) => {
    localStorage.setItem(GRANTED_ONCE_KEY, "true");
    backend.reply("get_microphone_status", answer);
    expect(await machine().getMicrophoneStatus({ forceProbe: true })).toBe(answer);
    expect(localStorage.getItem(GRANTED_ONCE_KEY)).toBe(flag);
    expect(media.probes).toBe(0);
  });

  it("says not-determined without probing when nothing points at a decision", async () => {
    backend.reply("get_microphone_status", "unknown");
    expect(await machine().getMicrophoneStatus()).toBe("not-determined");
    expect(media.probes).toBe(0);
  });

  it.each([
    ["a working probe", null, false, "granted"],
    ["a refused probe", "NotAllowedError", true, "denied"],
    ["a busy device", "NotReadableError", true, "device-unavailable"],
    ["an odd failure with the flag set", "OverconstrainedError", true, "granted"],
    ["an odd failure without the flag", "OverconstrainedError", false, "denied"],
  ])("probes on a forced query: %s", async (_what, failure, flagBefore, expected) => {
    if (flagBefore) localStorage.setItem(GRANTED_ONCE_KEY, "true");
    backend.reply("get_microphone_status", "unknown");
    media.failWith = failure;
    expect(await machine().getMicrophoneStatus({ forceProbe: true })).toBe(expected);
  });

  it("answers from memory within 15 s and probes again after", async () => {
    backend.reply("get_microphone_status", "unknown");
    localStorage.setItem(GRANTED_ONCE_KEY, "true");
    const m = machine();
    expect(await m.getMicrophoneStatus()).toBe("granted");
    clock += 14_999;
    expect(await m.getMicrophoneStatus()).toBe("granted");
    expect(media.probes).toBe(1);
    clock += 2;
    await m.getMicrophoneStatus();
    expect(media.probes).toBe(2);
  });

  it("lets two callers share one probe in flight", async () => {
    backend.reply("get_microphone_status", null);
    media.permission = "denied";
    media.hold = true;
    const m = machine();
    const both = Promise.all([m.getMicrophoneStatus({ forceProbe: true }), m.getMicrophoneStatus({ forceProbe: true })]);
    await new Promise((r) => setTimeout(r, 0));
    media.release?.();
    expect(await both).toEqual(["granted", "granted"]);
    expect(media.probes).toBe(1);
  });
});
