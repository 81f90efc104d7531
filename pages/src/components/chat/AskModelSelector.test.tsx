// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLanguage } from "../../i18n/translate";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { AskModelSelector } from "./AskModelSelector";

const events = vi.hoisted(() => [] as Array<[string, Record<string, unknown>]>);
vi.mock("../../lib/analytics", async (load) => ({
  ...(await load<typeof import("../../lib/analytics")>()),
  trackEvent: (event: string, properties: Record<string, unknown> = {}) => void events.push([event, properties]),
}));

// What Radix's menu calls and jsdom lacks.
beforeAll(async () => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
  await loadLanguage("en");
});
beforeEach(() => {
  localStorage.clear();
  events.length = 0;
  useSettingsStore.setState({ ...defaultSettings, appLanguage: "en", selectedModels: {}, askModelChoice: "gpt", visionModelChoice: "gpt" });
  delete window.__dorvSelectedModels;
});
afterEach(() => {
  cleanup();
  document.documentElement.dir = "ltr";
});

const trigger = (kind: string, i = 0) => screen.getAllByTestId(`model-selector-${kind}`)[i];
const items = () => screen.queryAllByRole("menuitemradio");
async function openByKeyboard(el: HTMLElement) {
  el.focus();
  fireEvent.keyDown(el, { key: "Enter" });
  await waitFor(() => expect(items()).toHaveLength(3));
}

describe("the model selector", () => {
  it("starts from the stored choice; a stored value it does not know reads as GPT", () => {
    useSettingsStore.setState({ askModelChoice: "claude-advanced", visionModelChoice: "bogus" as never });
    render(
      <>
        <AskModelSelector context="ask" />
        <AskModelSelector context="vision" />
      </>,
    );
    expect([trigger("ask").textContent, trigger("vision").textContent]).toEqual(["Claude Advanced", "GPT"]);
  });

  it("lists the three choices with their detail lines", async () => {
    useSettingsStore.setState({ selectedModels: { text: "gpt-4o" } });
    render(<AskModelSelector context="ask" />);
    await openByKeyboard(trigger("ask"));
    expect(items().map((i) => i.textContent)).toEqual(["GPTGPT-4o", "Claude FastHaiku 4.5", "Claude AdvancedSonnet 5"]);
    expect(items().map((i) => i.getAttribute("aria-checked"))).toEqual(["true", "false", "false"]);
  });

  it("works by keyboard alone: opens, moves, picks, and gives the focus back", async () => {
    render(<AskModelSelector context="ask" />);
    await openByKeyboard(trigger("ask"));
    await waitFor(() => expect(screen.getByRole("menu").contains(document.activeElement)).toBe(true));
    const press = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
    // The menu moves the focus on a later task.
    const focused = (text: string) => waitFor(() => expect(document.activeElement?.textContent).toBe(text));
    press("End");
    await focused("Claude AdvancedSonnet 5");
    press("ArrowUp");
    await focused("Claude FastHaiku 4.5");
    press("ArrowDown");
    await focused("Claude AdvancedSonnet 5");
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    await waitFor(() => expect(items()).toHaveLength(0));
    expect(trigger("ask").textContent).toBe("Claude Advanced");
    expect(useSettingsStore.getState().askModelChoice).toBe("claude-advanced");
    await waitFor(() => expect(document.activeElement).toBe(trigger("ask")));
  });

  it("Escape closes it without a pick and gives the focus back", async () => {
    render(<AskModelSelector context="ask" />);
    await openByKeyboard(trigger("ask"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    await waitFor(() => expect(items()).toHaveLength(0));
    expect(useSettingsStore.getState().askModelChoice).toBe("gpt");
    await waitFor(() => expect(document.activeElement).toBe(trigger("ask")));
  });

  it("a press outside closes it without a pick", async () => {
    render(
      <>
        <AskModelSelector context="ask" />
        <button type="button">elsewhere</button>
      </>,
    );
    await openByKeyboard(trigger("ask"));
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    await waitFor(() => expect(items()).toHaveLength(0));
    expect(events).toEqual([]);
  });

  it("a disabled selector does not open", () => {
    render(<AskModelSelector context="ask" disabled />);
    fireEvent.keyDown(trigger("ask"), { key: "Enter" });
    expect(items()).toHaveLength(0);
  });

  it("a pick stores the choice, reports it, and every selector of that kind follows; the other kind does not", async () => {
    render(
      <>
        <AskModelSelector context="ask" />
        <AskModelSelector context="ask" />
        <AskModelSelector context="vision" />
      </>,
    );
    await openByKeyboard(trigger("ask", 0));
    fireEvent.keyDown(items()[1], { key: "Enter" });
    await waitFor(() => expect(trigger("ask", 1).textContent).toBe("Claude Fast"));
    expect([trigger("ask", 0).textContent, trigger("vision").textContent]).toEqual(["Claude Fast", "GPT"]);
    expect(events).toEqual([["settings.model_changed", { context: "text", provider: "anthropic", model: "claude-fast" }]]);

    await openByKeyboard(trigger("vision"));
    fireEvent.keyDown(items()[0], { key: "Enter" });
    await waitFor(() => expect(items()).toHaveLength(0));
    expect(events.at(-1)).toEqual(["settings.model_changed", { context: "vision-response", provider: "openai", model: "gpt" }]);
    expect([useSettingsStore.getState().askModelChoice, useSettingsStore.getState().visionModelChoice]).toEqual(["claude-fast", "gpt"]);
  });

  it("follows a pick announced by the window event, ignoring a choice it does not know", () => {
    render(<AskModelSelector context="vision" />);
    act(() => void window.dispatchEvent(new CustomEvent("dorv:vision-model-changed", { detail: { choice: "claude-advanced" } })));
    expect(trigger("vision").textContent).toBe("Claude Advanced");
    act(() => void window.dispatchEvent(new CustomEvent("dorv:vision-model-changed", { detail: { choice: "gpt-99" } })));
    expect(trigger("vision").textContent).toBe("GPT");
    act(() => void window.dispatchEvent(new CustomEvent("dorv:ask-model-changed", { detail: { choice: "claude-fast" } })));
    expect(trigger("vision").textContent).toBe("GPT");
  });

  it("the vision selector settles its GPT model on the list once it is shown", () => {
    useSettingsStore.setState({ selectedModels: { "vision-response": "gpt-4o" } });
    render(<AskModelSelector context="vision" />);
    expect(useSettingsStore.getState().selectedModels["vision-response"]).toBe("gpt-5.6");
    expect(window.__dorvSelectedModels).toEqual({ "vision-response": "gpt-5.6" });
  });

  it("the ask selector leaves its stored model alone", () => {
    useSettingsStore.setState({ selectedModels: { text: "gpt-4o" } });
    render(<AskModelSelector context="ask" />);
    expect(useSettingsStore.getState().selectedModels).toEqual({ text: "gpt-4o" });
    expect(window.__dorvSelectedModels).toBeUndefined();
  });

  it("opens right to left in a right-to-left language", async () => {
    useSettingsStore.setState({ appLanguage: "fa" });
    render(<AskModelSelector context="ask" />);
    await openByKeyboard(trigger("ask"));
    expect(screen.getByRole("menu").getAttribute("dir")).toBe("rtl");
  });
});
