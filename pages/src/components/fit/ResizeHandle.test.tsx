// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../../bridge/mockBridge";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import { ResizeHandle } from "./ResizeHandle";

let backend: MockBackend;
let frames: Array<() => void>;
const runFrames = () => act(() => frames.splice(0).forEach((f) => f()));
const settle = () => act(async () => {});
const sizes = () => backend.callsOf("plugin:window|set_size");

beforeAll(() => loadLanguage("en"));
beforeEach(() => {
  backend = new MockBackend();
  backend.install("listen");
  // 600 × 400 logical at scale 2.
  backend.reply("plugin:window|inner_size", { width: 1200, height: 800 });
  backend.reply("plugin:window|scale_factor", 2);
  backend.reply("plugin:window|set_size", null);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (f: () => void) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => (frames[id - 1] = () => {}));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function press(onResizeStart = vi.fn()) {
  render(<ResizeHandle minWidth={400} maxWidth={1200} minHeight={200} maxHeight={800} onResizeStart={onResizeStart} />);
  fireEvent.mouseDown(screen.getByTestId("resize-handle"), { button: 0, screenX: 1000, screenY: 500 });
  await settle();
  return onResizeStart;
}

describe("ResizeHandle", () => {
  it.each([
    ["grows by the pointer's travel", 100, 50, { width: 1400, height: 900 }],
    ["shrinks by it", -150, -120, { width: 900, height: 560 }],
    ["stops at the largest size", 5000, 5000, { width: 2400, height: 1600 }],
    ["stops at the smallest size", -5000, -5000, { width: 800, height: 400 }],
    ["clamps each dimension on its own", 5000, -30, { width: 2400, height: 740 }],
  ])("%s", async (_, dx, dy, physical) => {
    await press();
    fireEvent.mouseMove(window, { screenX: 1000 + dx, screenY: 500 + dy });
    await runFrames();
    await settle();
    expect(sizes()).toEqual([{ ...physical, physical: true }]);
  });

  it("coalesces moves to one size per frame, reports the start, and ends on mouse up", async () => {
    const started = await press();
    expect(started).toHaveBeenCalledTimes(1);
    for (const x of [1010, 1020, 1030]) fireEvent.mouseMove(window, { screenX: x, screenY: 500 });
    expect(frames).toHaveLength(1);
    await runFrames();
    await settle();
    expect(sizes()).toEqual([{ width: 1260, height: 800, physical: true }]);
    fireEvent.mouseMove(window, { screenX: 1040, screenY: 500 });
    fireEvent.mouseUp(window, { screenX: 1050, screenY: 500 });
    await settle();
    fireEvent.mouseMove(window, { screenX: 1500, screenY: 900 });
    await runFrames();
    await settle();
    // The release point still counts; nothing after it does.
    expect(sizes()).toEqual([
      { width: 1260, height: 800, physical: true },
      { width: 1300, height: 800, physical: true },
    ]);
  });

  it("carries its tooltip in the user's language", () => {
    useSettingsStore.setState({ appLanguage: "fr" });
    render(<ResizeHandle minWidth={400} maxWidth={1200} minHeight={200} maxHeight={800} />);
    expect(screen.getByTestId("resize-handle").getAttribute("title")).toBe("Redimensionner");
  });
});
