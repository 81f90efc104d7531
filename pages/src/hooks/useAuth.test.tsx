// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { AUTH_POLL_LIMIT, AUTH_POLL_MS, useAuth } from "./useAuth";

let backend: MockBackend;
const calls = () => backend.callsOf("get_auth_state").length;

// Lets the pending answers and the timers of `ms` run.
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  backend = new MockBackend();
  backend.install("main");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useAuth polling", () => {
  it.each([
    // name, answers by call number (1-based): true/false signed in, "fail" a rejection; calls expected; final state
    ["signed in at once", () => true, 1, { isAuthenticated: true, isLoading: false, error: null }],
    ["signed in on the third call", (n: number) => n >= 3, 3, { isAuthenticated: true, isLoading: false, error: null }],
    ["never signed in", () => false, AUTH_POLL_LIMIT, { isAuthenticated: false, isLoading: false, error: null }],
    ["every call fails", () => "fail", AUTH_POLL_LIMIT, { isAuthenticated: false, isLoading: false, error: "Failed to get auth state" }],
    // Failures count as calls: 29 failures and then signed-out answers still stop at 30 calls, without the error.
    ["failures and answers share the count", (n: number) => (n <= 29 ? "fail" : false), AUTH_POLL_LIMIT, { isAuthenticated: false, isLoading: false, error: null }],
    ["a failure after a signed-out answer", (n: number) => (n === 1 ? false : "fail"), AUTH_POLL_LIMIT, { isAuthenticated: false, isLoading: false, error: null }],
  ] as const)("%s", async (_name, answer, expectedCalls, finalState) => {
    let n = 0;
    backend.reply("get_auth_state", () => {
      const a = answer(++n);
      return a === "fail" ? Promise.reject("no back end state") : { isAuthenticated: a, token: a ? "t" : null };
    });
    const { result } = renderHook(() => useAuth());
    expect(result.current.isLoading).toBe(true);
    await advance(AUTH_POLL_MS * (AUTH_POLL_LIMIT + 10));
    expect(calls()).toBe(expectedCalls);
    expect(result.current).toEqual({ ...finalState, user: null });
  });

  it("asks once a second", async () => {
    backend.reply("get_auth_state", { isAuthenticated: false, token: null });
    renderHook(() => useAuth());
    await advance(0);
    expect(calls()).toBe(1);
    await advance(AUTH_POLL_MS * 3);
    expect(calls()).toBe(4);
  });

  it("stops polling when the view goes", async () => {
    backend.reply("get_auth_state", { isAuthenticated: false, token: null });
    const view = renderHook(() => useAuth());
    await advance(AUTH_POLL_MS * 2);
    view.unmount();
    const before = calls();
    await advance(AUTH_POLL_MS * 5);
    expect(calls()).toBe(before);
  });
});

describe("useAuth events", () => {
  it("follows the sign-in callbacks and sign-out", async () => {
    let signedIn = false;
    backend.reply("get_auth_state", () => ({ isAuthenticated: signedIn, token: null }));
    const { result } = renderHook(() => useAuth());
    await advance(0);
    expect(result.current.isAuthenticated).toBe(false);

    act(() => backend.emit("auth:callback-error", "denied"));
    expect(result.current).toMatchObject({ isAuthenticated: false, isLoading: false, error: "denied" });

    signedIn = true;
    act(() => backend.emit("auth:callback-success", { token: "t" }));
    await advance(0);
    expect(result.current).toMatchObject({ isAuthenticated: true, error: null });

    act(() => backend.emit("auth:signed-out"));
    expect(result.current).toEqual({ isAuthenticated: false, isLoading: false, user: null, error: null });
  });
});
