// Helpers the notes page tests share.
import { act, screen } from "@testing-library/react";
import { vi } from "vitest";

// The toasts on screen, each without its close button.
export const toasts = () => screen.queryAllByTestId("toast").map((e) => e.textContent?.replace(/×$/, ""));

// Fake timers moved on, with the renders they cause applied.
export const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
