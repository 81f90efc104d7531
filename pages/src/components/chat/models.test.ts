// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defaultSettings, useSettingsStore } from "../../stores/settingsStore";
import { detailLine, gptDisplayName, providerChoices, readChoice, routeQuestion, settleVisionModel } from "./models";

beforeEach(() => {
  localStorage.clear();
  useSettingsStore.setState({ ...defaultSettings, selectedModels: {} });
  delete window.__dorvSelectedModels;
});
afterEach(() => {
  delete window.__dorvSelectedModels;
});

describe("provider and model of a question", () => {
  it.each([
    ["claude-fast", {}, undefined, { provider: "anthropic", model: "claude-haiku-4-5-20251001" }],
    ["claude-advanced", {}, undefined, { provider: "anthropic", model: "claude-sonnet-5" }],
    ["claude-advanced, a GPT model stored", { text: "gpt-4o" }, undefined, { provider: "anthropic", model: "claude-sonnet-5" }],
    ["gpt, nothing stored: no model, the back end's default applies", {}, undefined, { provider: "openai", model: undefined }],
    ["gpt with a stored model", { text: "gpt-4o" }, undefined, { provider: "openai", model: "gpt-4o" }],
    ["gpt, the window global before the stored model", { text: "gpt-4o" }, { text: "gpt-5.4-mini" }, { provider: "openai", model: "gpt-5.4-mini" }],
    ["gpt, the window global for another context only", { text: "gpt-4o" }, { "vision-response": "gpt-5.4-mini" }, { provider: "openai", model: "gpt-4o" }],
    ["gpt, a stored gpt-5.5", { text: "gpt-5.5" }, undefined, { provider: "openai", model: "gpt-5.6" }],
  ])("%s", (name, stored, mirrored, expected) => {
    const choice = name.split(",")[0] as "gpt" | "claude-fast" | "claude-advanced";
    useSettingsStore.setState({ askModelChoice: choice, selectedModels: stored });
    if (mirrored) window.__dorvSelectedModels = mirrored;
    expect(routeQuestion("ask")).toEqual(expected);
  });

  it("the vision kind reads its own setting and model context", () => {
    useSettingsStore.setState({ askModelChoice: "claude-fast", visionModelChoice: "gpt", selectedModels: { "vision-response": "gpt-4o-mini", text: "gpt-4o" } });
    expect(routeQuestion("vision")).toEqual({ provider: "openai", model: "gpt-4o-mini" });
  });

  it.each([["gpt"], ["claude-fast"], ["claude-advanced"]])("a stored %s is read as itself", (v) => expect(readChoice(v)).toBe(v));
  it.each([["gpt-4"], [""], [null], [3], ["CLAUDE-FAST"]])("a stored %j reads as gpt", (v) => expect(readChoice(v)).toBe("gpt"));
});

describe("display names", () => {
  it.each([
    ["gpt-5.6", "GPT-5.6"],
    ["gpt-5.4-mini", "GPT-5.4 mini"],
    ["gpt-4o", "GPT-4o"],
    ["gpt-4o-mini", "GPT-4o mini"],
    ["gpt-9", "GPT"],
    [undefined, "GPT"],
  ])("%s shows as %s", (model, name) => expect(gptDisplayName(model)).toBe(name));

  it("the GPT line names the context's selected model; the Claude lines are fixed", () => {
    useSettingsStore.setState({ selectedModels: { text: "gpt-4o-mini" } });
    expect(providerChoices.map((c) => [c.label, detailLine(c, "text")])).toEqual([
      ["GPT", "GPT-4o mini"],
      ["Claude Fast", "Haiku 4.5"],
      ["Claude Advanced", "Sonnet 5"],
    ]);
  });
});

describe("the vision list step", () => {
  it.each([
    ["nothing stored", undefined, "gpt-5.6", "gpt-5.6"],
    ["a model of the list", "gpt-5.4-mini", "gpt-5.4-mini", "gpt-5.4-mini"],
    ["a model not in the list", "gpt-4o", "gpt-5.6", "gpt-5.6"],
    ["a stored gpt-5.5, read as gpt-5.6", "gpt-5.5", "gpt-5.6", "gpt-5.5"],
  ])("%s: keeps %s", (_what, stored, kept, storedAfter) => {
    useSettingsStore.setState({ selectedModels: stored ? { "vision-response": stored, text: "gpt-4o" } : { text: "gpt-4o" } });
    expect(settleVisionModel()).toBe(kept);
    expect(window.__dorvSelectedModels?.["vision-response"]).toBe(kept);
    expect(useSettingsStore.getState().selectedModels).toEqual({ text: "gpt-4o", "vision-response": storedAfter });
  });
});
