import { de } from "./glossary/de";
import { es } from "./glossary/es";
import { fa, faDictionaryGaps } from "./glossary/fa";
import { hi, hiDictionaryGaps } from "./glossary/hi";
import { it } from "./glossary/it";
import { ja } from "./glossary/ja";
import { pt } from "./glossary/pt";
import { zh } from "./glossary/zh";
import type { Glossary } from "./glossary/types";
import type { LengthBounds } from "./languageChecks";

// What the language tests hold each translated language to.
export interface LanguageRule {
  glossary: Glossary;
  // Unicode scripts its letters may come from (kept terms and placeholders aside).
  scripts: readonly string[];
  // Over all its texts together, the language shows letters of its own.
  ownLetters: RegExp;
  // Each text that is more than kept terms holds a letter of the language's script.
  everyText?: RegExp;
  // Letters of an allowed script that the language never writes (Arabic ي and ك in Persian).
  forbidden?: RegExp;
  length: LengthBounds;
  // The hunspell dictionary every word must pass and the Debian package that ships it, or null where
  // there is none.
  // wordChars: what hunspell must take as inside a word (see hunspell.ts).
  hunspell: { dictionary: string; debianPackage: string; wordChars?: string } | null;
  // Words the dictionary lacks that the language's interfaces use as they are.
  extraWords: readonly string[];
  // Keys whose text may equal the English one (besides texts made only of kept terms).
  sameAsEnglish: readonly string[];
  // Keys whose English product word the translation rightly words otherwise.
  glossaryExceptions: readonly string[];
}

// Devanagari's vowel signs, nasal marks, virama and nukta, and the joiners: letters of a Hindi word.
const signRanges: Array<[number, number]> = [[0x0900, 0x0903], [0x093a, 0x094f], [0x0951, 0x0957], [0x0962, 0x0963], [0x200c, 0x200d]];
const devanagariSigns = signRanges.flatMap(([a, b]) => Array.from({ length: b - a + 1 }, (_, i) => String.fromCodePoint(a + i))).join("");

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
      "conversations.stats_total", "conversations.stats_tokens", "settings.hindi", "tutorial.window_title", "notes.calendar_manual",
    ],
    glossaryExceptions: [],
  },
  de: {
    glossary: de,
    scripts: ["Latin"],
    ownLetters: /[äöüßÄÖÜ]/,
    length: { minRatio: 0.6, maxRatio: 1.7, slack: 12 },
    hunspell: { dictionary: "de_DE", debianPackage: "hunspell-de-de" },
    extraWords: ["App", "Apps", "Min", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So", "Metadaten", "Hindi", "usw", "Strg"],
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
      "notes.column_status", "notes.status", "theme_tab.interface_tab", "tutorial.window_title", "notes.calendar_manual",
    ],
    glossaryExceptions: [],
  },
  ja: {
    glossary: ja,
    scripts: ["Han", "Hiragana", "Katakana"],
    ownLetters: /[\p{Script=Hiragana}\p{Script=Katakana}]/u,
    everyText: /[\p{Script_Extensions=Han}\p{Script_Extensions=Hiragana}\p{Script_Extensions=Katakana}]/u,
    // Counted in characters: a Japanese text takes a third to a half of the English letters.
    length: { minRatio: 0.15, maxRatio: 1.1, slack: 5 },
    hunspell: null,
    extraWords: [],
    sameAsEnglish: [],
    glossaryExceptions: [],
  },
  zh: {
    glossary: zh,
    scripts: ["Han"],
    ownLetters: /\p{Script=Han}/u,
    everyText: /\p{Script=Han}/u,
    length: { minRatio: 0.1, maxRatio: 1.0, slack: 5 },
    hunspell: null,
    extraWords: [],
    sameAsEnglish: [],
    glossaryExceptions: [],
  },
  hi: {
    glossary: hi,
    scripts: ["Devanagari"],
    ownLetters: /\p{Script=Devanagari}/u,
    everyText: /\p{Script=Devanagari}/u,
    length: { minRatio: 0.4, maxRatio: 1.8, slack: 12 },
    hunspell: { dictionary: "hi_IN", debianPackage: "hunspell-hi", wordChars: devanagariSigns },
    extraWords: hiDictionaryGaps,
    sameAsEnglish: [],
    glossaryExceptions: [],
  },
  fa: {
    glossary: fa,
    scripts: ["Arabic"],
    ownLetters: /[پچژگیک]/,
    everyText: /\p{Script=Arabic}/u,
    forbidden: /[\u064a\u0643\u0649]/,
    length: { minRatio: 0.25, maxRatio: 1.6, slack: 10 },
    hunspell: { dictionary: "fa_IR", debianPackage: "myspell-fa" },
    extraWords: faDictionaryGaps,
    sameAsEnglish: [],
    glossaryExceptions: [],
  },
};
