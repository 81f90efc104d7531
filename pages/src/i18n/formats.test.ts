import { afterEach, describe, expect, it, vi } from "vitest";
import { formatDate, pluralRulesOf } from "./formats";

afterEach(() => vi.restoreAllMocks());

describe("kept date formats", () => {
  const at = new Date(2026, 2, 7, 9, 5, 30);
  it.each([
    ["fr-FR", { hour: "2-digit", minute: "2-digit" }, () => at.toLocaleTimeString("fr-FR", { hour: "2-digit", minute: "2-digit" })],
    ["fr-FR", { day: "numeric", month: "short" }, () => at.toLocaleDateString("fr-FR", { day: "numeric", month: "short" })],
    ["fa-IR-u-nu-latn", { day: "numeric", month: "numeric" }, () => at.toLocaleDateString("fa-IR-u-nu-latn", { day: "numeric", month: "numeric" })],
    ["ja", { hour: "2-digit", minute: "2-digit", second: "2-digit" }, () => at.toLocaleTimeString("ja", { hour: "2-digit", minute: "2-digit", second: "2-digit" })],
    [undefined, { year: "numeric", month: "2-digit", day: "2-digit" }, () => at.toLocaleDateString(undefined, { year: "numeric", month: "2-digit", day: "2-digit" })],
  ] as const)("%s %o writes what toLocale*String writes", (locale, options, expected) => {
    expect(formatDate(at, locale, options)).toBe(expected());
    expect(formatDate(at.getTime(), locale, options)).toBe(expected());
  });

  it("an invalid date reads as toLocaleDateString has it, where a formatter would throw", () => {
    expect(formatDate(Number.NaN, "fr-FR", { day: "numeric" })).toBe(new Date(Number.NaN).toLocaleDateString("fr-FR", { day: "numeric" }));
    expect(formatDate(new Date("nonsense"), "en", { hour: "2-digit" })).toBe("Invalid Date");
  });

  it("makes one formatter for each locale and set of options, and one set of plural rules for each language", () => {
    const made = vi.spyOn(Intl, "DateTimeFormat");
    for (let i = 0; i < 10; i++) formatDate(at.getTime() + i * 60_000, "de", { hour: "2-digit", minute: "2-digit" });
    formatDate(at, "de", { day: "numeric" });
    expect(made).toHaveBeenCalledTimes(2);
    expect(pluralRulesOf("fr")).toBe(pluralRulesOf("fr"));
    expect(pluralRulesOf("fr").select(0)).toBe("one");
  });
});
