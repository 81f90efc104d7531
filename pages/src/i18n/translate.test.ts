// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import type { TextTree } from "./translate";
import { dateLocale, fill, isKnownLanguage, isLanguageLoaded, isRightToLeft, loadLanguage, resetLoadedLanguages, translate, translateCount } from "./translate";

afterEach(() => resetLoadedLanguages());

describe("translate", () => {
  it.each([
    ["French", "fr", "windows", "setting_title", undefined, "Paramètres"],
    ["a nested group", "fr", "listen", "context.mode_interview", undefined, "Entretien"],
    ["a language not loaded shows French", "en", "windows", "setting_title", "Settings", "Paramètres"],
    ["an unknown language shows French", "xx", "common", "close", undefined, "Fermer"],
    ["a missing key gives the fallback", "fr", "common", "nope", "Fallback", "Fallback"],
    ["a missing key without fallback gives the key", "fr", "common", "nope", undefined, "nope"],
    ["a missing namespace gives the fallback", "fr", "nowhere", "x", "F", "F"],
    ["a key that names a group is not a text", "fr", "listen", "context", "F", "F"],
    ["a walk past a text ends in the fallback", "fr", "common", "close.deeper", "F", "F"],
    ["inherited members are not texts", "fr", "common", "constructor", "F", "F"],
  ])("%s", (_what, lang, ns, key, fallback, expected) => {
    expect(translate(lang, ns, key, fallback)).toBe(expected);
  });

  it("uses a loaded language", async () => {
    await loadLanguage("en");
    expect(translate("en", "windows", "setting_title")).toBe("Settings");
    expect(translate("en", "errors", "update_failed")).toBe("Update failed: {{error}}. Please try again.");
  });

  it("shows French, not the caller's English, for a key a loaded language lacks", async () => {
    await loadLanguage("es");
    // The loaded texts are the module's own object: take the key out of it for this test only.
    const notes = (await import("./locales/es")).default.notes as TextTree;
    const kept = notes.no_favorites;
    delete notes.no_favorites;
    try {
      expect(translate("es", "notes", "no_favorites", "No favorites")).toBe("Aucun favori");
      expect(translate("es", "notes", "no_archived", "No archived notes")).toBe("No hay notas archivadas");
    } finally {
      notes.no_favorites = kept;
    }
  });
});

describe("loadLanguage", () => {
  it("loads once for callers that ask at the same time", async () => {
    const a = loadLanguage("en");
    const b = loadLanguage("en");
    expect(a).toBe(b);
    await a;
    expect(isLanguageLoaded("en")).toBe(true);
  });

  it.each(["fr", "xx", "EN"])("resolves for %s without loading anything new", async (code) => {
    await loadLanguage(code);
    expect(isLanguageLoaded(code)).toBe(code === "fr");
    expect(translate(code, "common", "close")).toBe("Fermer");
  });
});

describe("language table", () => {
  it.each([
    ["fa", true, true],
    ["hi", true, false],
    ["en", true, false],
    ["EN", false, false],
    [undefined, false, false],
  ])("%s: known %s, right-to-left %s", (code, known, rtl) => {
    expect(isKnownLanguage(code)).toBe(known);
    expect(isRightToLeft(code)).toBe(rtl);
  });
});

describe("fill", () => {
  it.each([
    ["{count} note(s) imported successfully", { count: 3 }, "3 note(s) imported successfully"],
    ["Dorv v{{version}} available", { version: "1.2.0" }, "Dorv v1.2.0 available"],
    ["{n} and {n}", { n: "$&" }, "$& and {n}"],
  ])("%s", (text, values, expected) => expect(fill(text, values)).toBe(expected));
});

describe("a count", () => {
  it.each([
    ["en", 1, "1 message"],
    ["en", 0, "0 messages"],
    ["en", 2, "2 messages"],
    // French and Hindi put 0 with 1
    ["fr", 0, "0 message"],
    ["fr", 2, "2 messages"],
    ["it", 1, "1 messaggio"],
    ["it", 5, "5 messaggi"],
    ["hi", 1, "1 संदेश"],
    ["ja", 1, "1件のメッセージ"],
  ])("in %s, %d reads %j", async (language, count, text) => {
    await loadLanguage(language);
    expect(translateCount(language, "conversations", "messages_count", count)).toBe(text);
  });

  it.each([
    ["fr", 1, "1 sélectionnée"],
    ["fr", 3, "3 sélectionnées"],
    ["it", 1, "1 selezionata"],
    ["hi", 1, "1 चुना गया"],
    ["hi", 2, "2 चुने गए"],
  ])("the notes selected, in %s, %d reads %j", async (language, count, text) => {
    await loadLanguage(language);
    expect(translateCount(language, "notes", "selected_count", count)).toBe(text);
  });

  it("without a form for the count's category takes the key's own text, then the fallback", () => {
    expect(translateCount("fr", "conversations", "stats_total", 1, "x")).toBe(translate("fr", "conversations", "stats_total"));
    expect(translateCount("fr", "conversations", "nope", 1, "{count} things")).toBe("1 things");
  });
});

describe("dates", () => {
  // 16 December 2026, as a note card writes it
  const at = new Date(2026, 11, 16, 10, 0);
  it.each([
    ["fr", "16 déc."],
    ["en", "Dec 16"],
    ["de", "16. Dez."],
    // the Persian calendar, in the Latin digits of the Persian texts
    ["fa", "25 آذر"],
    ["xx", "16 déc."],
  ])("in %s read %s", (language, expected) => {
    expect(at.toLocaleDateString(dateLocale(language), { day: "numeric", month: "short" })).toBe(expected);
  });
});
