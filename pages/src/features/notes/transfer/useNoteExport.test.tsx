// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastProvider } from "../../../lib/toast";
import { useNoteExport } from "./useNoteExport";

const note = { title: "Plan", content: "<p>One</p>", transcript: null, duration: null, createdAt: 0 };
const frames = () => document.querySelectorAll("[data-testid=print-frame]").length;
// The frame's window, its focus and print stood in for (jsdom has neither); the print's stand-in.
const stubFrame = () => {
  const win = document.querySelector<HTMLIFrameElement>("[data-testid=print-frame]")!.contentWindow!;
  win.focus = vi.fn();
  win.print = vi.fn();
  return win.print;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the PDF export's print frame", () => {
  // The frame's own window hears the end of printing in some engines, the page's window in WebKitGTK.
  it.each([
    ["the frame's window", () => document.querySelector<HTMLIFrameElement>("[data-testid=print-frame]")!.contentWindow!],
    ["the page's window", () => window],
  ])("goes once %s hears that printing ended, at the latest after a minute", async (_, target) => {
    const { result } = renderHook(() => useNoteExport(), { wrapper: ({ children }: { children: ReactNode }) => <ToastProvider>{children}</ToastProvider> });
    await act(() => result.current.exportPDF(note));
    expect(frames()).toBe(1);
    stubFrame();
    act(() => void target().dispatchEvent(new Event("afterprint")));
    expect(frames()).toBe(0);

    // Without that, the next export's frame stays while it prints and goes after a minute.
    await act(() => result.current.exportPDF(note));
    const print = stubFrame();
    act(() => void vi.advanceTimersByTime(150));
    expect(print).toHaveBeenCalledOnce();
    expect(frames()).toBe(1);
    act(() => void vi.advanceTimersByTime(60_000));
    expect(frames()).toBe(0);
  });
});
