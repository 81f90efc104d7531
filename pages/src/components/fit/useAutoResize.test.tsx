// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAutoResize, type AutoResizeOptions } from "./useAutoResize";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function mount(options: Partial<AutoResizeOptions> & { deps: readonly unknown[] }) {
  const triggerResize = vi.fn();
  const view = renderHook((props: Partial<AutoResizeOptions> & { deps: readonly unknown[] }) => useAutoResize({ triggerResize, ...props }), { initialProps: options });
  return { triggerResize, ...view };
}

describe("useAutoResize", () => {
  it("fits once after the initial delay, not at mount", () => {
    const { triggerResize } = mount({ deps: [0], initialDelayMs: 300 });
    expect(triggerResize).not.toHaveBeenCalled();
    vi.advanceTimersByTime(299);
    expect(triggerResize).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(triggerResize).toHaveBeenCalledTimes(1);
  });

  it("fits at once on every change of its deps when not streaming, and not on a render with the same deps", () => {
    const { triggerResize, rerender } = mount({ deps: [0] });
    vi.advanceTimersByTime(300);
    for (const deps of [[1], [2], [2], [3]]) rerender({ deps });
    expect(triggerResize).toHaveBeenCalledTimes(4);
  });

  it("while streaming: at once after the interval, else one trailing fit at its end that a newer one replaces", () => {
    const { triggerResize, rerender } = mount({ deps: [0], isRealtime: true, throttleMs: 50 });
    vi.advanceTimersByTime(300);
    expect(triggerResize).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(50);
    rerender({ deps: [1], isRealtime: true, throttleMs: 50 });
    expect(triggerResize).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(10);
    rerender({ deps: [2], isRealtime: true, throttleMs: 50 });
    vi.advanceTimersByTime(10);
    rerender({ deps: [3], isRealtime: true, throttleMs: 50 });
    expect(triggerResize).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(29);
    expect(triggerResize).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(triggerResize).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(500);
    expect(triggerResize).toHaveBeenCalledTimes(3);
  });

  it("calls the newest trigger it was given", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = renderHook((p: { t: () => void }) => useAutoResize({ triggerResize: p.t, deps: [] }), { initialProps: { t: first } });
    rerender({ t: second });
    vi.advanceTimersByTime(300);
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
  });

  it.each([
    ["the initial fit", (_: ReturnType<typeof mount>) => {}],
    [
      "a trailing fit",
      (v: ReturnType<typeof mount>) => {
        vi.advanceTimersByTime(300);
        v.rerender({ deps: [1], isRealtime: true });
        v.triggerResize.mockClear();
      },
    ],
  ])("cancels %s on unmount", (_, before) => {
    const view = mount({ deps: [0], isRealtime: true });
    before(view);
    view.unmount();
    vi.advanceTimersByTime(1000);
    expect(view.triggerResize).not.toHaveBeenCalled();
  });
});
