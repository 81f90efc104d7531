// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { loadLanguage } from "../../i18n/translate";
import { useSettingsStore } from "../../stores/settingsStore";
import TutorialView from "./tutorial.entry";

beforeAll(async () => {
  await Promise.all([loadLanguage("en"), loadLanguage("fr")]);
});
afterEach(cleanup);

it.each([
  ["en", "Get started"],
  ["fr", "Commencer"],
])("in %s, its one button ends the tutorial", (language, label) => {
  act(() => useSettingsStore.setState({ appLanguage: language }));
  const done = vi.fn();
  render(<TutorialView onComplete={done} />);
  fireEvent.click(screen.getByRole("button", { name: label }));
  expect(done).toHaveBeenCalledOnce();
});
