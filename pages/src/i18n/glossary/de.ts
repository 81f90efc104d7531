import { keptTerms, type Glossary } from "./types";

// German, in the wording of the system's own German interfaces (formal "Sie").
export const de: Glossary = {
  kept: [...keptTerms, "KI"],
  words: {
    note: { term: "Notiz", match: /notiz/i },
    automatic: { term: "automatisch", match: /automati/i },
    manual: { term: "manuell", match: /manuell/i },
    shortcut: { term: "Tastenkürzel", match: /kürzel/i },
    theme: { term: "Design", match: /design/i },
    transcript: { term: "Transkript", match: /transkript/i },
    context: { term: "Kontext", match: /kontext/i },
    settings: { term: "Einstellungen", match: /einstellung/i },
    microphone: { term: "Mikrofon", match: /mikrofon/i },
    conversation: { term: "Gespräch", match: /gespräch/i },
    suggestion: { term: "Vorschlag", match: /vorschl[aä]g/i },
    tag: { term: "Tag", match: /tags?\b/i },
    window: { term: "Fenster", match: /fenster/i },
    update: { term: "Update", match: /update|aktualisier/i },
  },
};
