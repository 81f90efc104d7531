import { keptTerms, type Glossary } from "./types";

// Italian, in the wording of the system's own Italian interfaces.
export const it: Glossary = {
  kept: [...keptTerms, "IA"],
  words: {
    note: { term: "nota", match: /\bnot[ae]\b/i },
    automatic: { term: "automatico", match: /automatic/i },
    manual: { term: "manuale", match: /manual/i },
    shortcut: { term: "scorciatoia", match: /scorciatoi/i },
    theme: { term: "tema", match: /\btem[ai]\b/i },
    transcript: { term: "trascrizione", match: /trascrizion/i },
    context: { term: "contesto", match: /contest/i },
    settings: { term: "impostazioni", match: /impostazion/i },
    microphone: { term: "microfono", match: /microfon/i },
    conversation: { term: "conversazione", match: /conversazion/i },
    suggestion: { term: "suggerimento", match: /suggeriment/i },
    tag: { term: "tag", match: /\btag\b/i },
    window: { term: "finestra", match: /finestr/i },
    update: { term: "aggiornamento", match: /aggiorn/i },
  },
};
