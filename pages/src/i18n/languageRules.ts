import { de } from "./glossary/de";
import { es } from "./glossary/es";
import { it } from "./glossary/it";
import { pt } from "./glossary/pt";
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
  de: {
    glossary: de,
    scripts: ["Latin"],
    ownLetters: /[äöüßÄÖÜ]/,
    length: { minRatio: 0.6, maxRatio: 1.7, slack: 12 },
    hunspell: { dictionary: "de_DE", debianPackage: "hunspell-de-de" },
    extraWords: ["App", "Apps", "Min", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So", "Metadaten", "Hindi", "usw"],
    sameAsEnglish: [
      "toasts.info_title", "listen.pause_listen", "listen.audio_source_short_mix", "listen.audio_source_short_system", "theme_tab.system",
      "listen.context.mode_interview", "listen.original_label", "notes.column_tags", "notes.manual_note_tags", "notes.tags_label",
      "notes.tags_optional", "notes.column_status", "notes.status", "settings.hindi", "settings.website_label", "theme_tab.text",
      "theme_tab.transparent_mode", "tutorial.listen_live_step_label",
    ],
    glossaryExceptions: [],
  },
  it: {
    glossary: it,
    scripts: ["Latin"],
    ownLetters: /[àèéìíòóùú]/,
    length: { minRatio: 0.6, maxRatio: 1.6, slack: 10 },
    hunspell: { dictionary: "it_IT", debianPackage: "hunspell-it" },
    // The articulated prepositions before an apostrophe ("dell'app") are checked on their own.
    extraWords: [
      "app", "token", "Token", "tag", "Tag", "min", "lun", "mar", "mer", "gio", "ven", "sab", "dom",
      "dell", "all", "dall", "nell", "sull", "Dell", "All", "Dall", "Nell", "Sull",
    ],
    sameAsEnglish: ["tabs.account", "settings.account", "settings.hindi", "settings.privacy_info", "tutorial.window_title"],
    glossaryExceptions: [],
  },
  pt: {
    glossary: pt,
    scripts: ["Latin"],
    ownLetters: /[ãõç]/,
    length: { minRatio: 0.6, maxRatio: 1.6, slack: 10 },
    hunspell: { dictionary: "pt_BR", debianPackage: "hunspell-pt-br" },
    // "mail" is the second half of "e-mail", which the dictionary lacks.
    extraWords: ["app", "apps", "token", "Tokens", "mail", "seg", "ter", "qua", "qui", "sex", "sáb", "dom"],
    sameAsEnglish: [
      "listen.context.response_style_natural", "listen.original_label", "conversations.stats_total", "conversations.stats_tokens",
      "notes.column_status", "notes.status", "theme_tab.interface_tab", "tutorial.window_title",
    ],
    glossaryExceptions: [],
  },
};
