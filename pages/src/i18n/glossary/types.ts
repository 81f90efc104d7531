// A language's glossary: the terms every text keeps as written, and the one rendering each of the
// product's recurring words takes in that language.
export type ProductWord =
  | "note"
  | "automatic"
  | "manual"
  | "shortcut"
  | "theme"
  | "transcript"
  | "context"
  | "settings"
  | "microphone"
  | "conversation"
  | "suggestion"
  | "tag"
  | "window"
  | "update";

export interface Rendering {
  // The word as the interface writes it.
  term: string;
  // What a text holding the word must match (its inflections and compounds).
  match: RegExp;
}

export interface Glossary {
  kept: readonly string[];
  words: Readonly<Record<ProductWord, Rendering>>;
}

// The English texts that hold each product word; a text that matches must hold the rendering.
export const englishWords: Readonly<Record<ProductWord, RegExp>> = {
  note: /\bnotes?\b/i,
  automatic: /\bautomatic(ally)?\b/i,
  manual: /\bmanual\b/i,
  shortcut: /\bshortcuts?\b/i,
  theme: /\bthemes?\b/i,
  transcript: /\btranscript\b/i,
  context: /\bcontext\b/i,
  settings: /\bsettings\b/i,
  microphone: /\bmicrophones?\b/i,
  conversation: /\bconversations?\b/i,
  suggestion: /\bsuggestions?\b/i,
  tag: /\btags?\b/i,
  window: /\bwindows?\b/i,
  update: /\bupdates?\b/i,
};

// Names, products and keys that no language translates.
export const keptTerms: readonly string[] = [
  "Dorv", "Kelvo", "Listen", "Vision", "Ask",
  "OpenAI", "Claude", "GPT", "GPT-5", "GPT-5 mini", "GPT-4o", "GPT-4o mini", "Claude 4", "Claude 4.1", "Sonnet", "Opus",
  "Cmd", "Ctrl", "Alt", "Shift", "Option", "Esc", "Enter", "Tab", "Super", "Space", "Fn", "Mac", "PC", "macOS", "Linux", "F1", "F24",
  "Markdown", ".md", "PDF", "Word", "TXT", "DOCX", "MD", "PNG", "JPG", "JPEG", "URL", "API", "LinkedIn", "Dynamic Island", "Podcast", "OK",
];
