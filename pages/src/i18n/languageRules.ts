import { es } from "./glossary/es";
import type { Glossary } from "./glossary/types";
import type { LengthBounds } from "./languageChecks";

// What the language tests hold each translated language to.
export interface LanguageRule {
  glossary: Glossary;
  // Unicode scripts its letters may come from (kept terms and placeholders aside).
  scripts: readonly string[];
  // Over all its texts together, the language shows letters of its own.
  ownLetters: RegExp;
  length: LengthBounds;
  // The hunspell dictionary every word must pass and the Debian package that ships it, or null where
  // there is none.
  hunspell: { dictionary: string; debianPackage: string } | null;
  // Words the dictionary lacks that the language's interfaces use as they are.
  extraWords: readonly string[];
  // Keys whose text may equal the English one (besides texts made only of kept terms).
  sameAsEnglish: readonly string[];
  // Keys whose English product word the translation rightly words otherwise.
  glossaryExceptions: readonly string[];
}

// Texts that stay French in every language: the calendar's note-type chips.
export const keptFrench: readonly string[] = ["notes.calendar_automatic", "notes.calendar_manual"];

export const languageRules: Readonly<Record<string, LanguageRule>> = {
  es: {
    glossary: es,
    scripts: ["Latin"],
    ownLetters: /[ñ¿¡]/,
    length: { minRatio: 0.6, maxRatio: 1.6, slack: 10 },
    hunspell: { dictionary: "es_ES", debianPackage: "hunspell-es" },
    extraWords: ["app", "apps", "token", "tokens", "Tokens", "min", "lun", "mar", "mié", "jue", "vie", "sáb", "dom"],
    sameAsEnglish: [
      "common.error", "toasts.error_title", "listen.status_error", "notes.status_error", "theme_tab.buttons_error",
      "listen.context.mode_general", "listen.context.response_style_natural", "listen.original_label", "context.vision_mode_auto",
      "conversations.stats_total", "conversations.stats_tokens", "settings.hindi", "tutorial.window_title",
    ],
    glossaryExceptions: [],
  },
};
