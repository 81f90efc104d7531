import { keptTerms, type Glossary } from "./types";

// Brazilian Portuguese, in the wording of the system's own interfaces in Brazil ("você").
export const pt: Glossary = {
  kept: [...keptTerms, "IA"],
  words: {
    note: { term: "nota", match: /\bnotas?\b/i },
    automatic: { term: "automático", match: /autom[áa]tic/i },
    manual: { term: "manual", match: /\bmanua(l|is|lmente)\b/i },
    shortcut: { term: "atalho", match: /\batalhos?\b/i },
    theme: { term: "tema", match: /\btemas?\b/i },
    transcript: { term: "transcrição", match: /transcri[çc][ãa]o/i },
    context: { term: "contexto", match: /\bcontextos?\b/i },
    // The system's own settings are "Ajustes do Sistema" on a Mac.
    settings: { term: "configurações", match: /configura[çc]|ajustes do sistema/i },
    microphone: { term: "microfone", match: /microfones?/i },
    conversation: { term: "conversa", match: /\bconversas?\b/i },
    suggestion: { term: "sugestão", match: /sugest(ão|ões)/i },
    tag: { term: "etiqueta", match: /\betiquetas?\b/i },
    window: { term: "janela", match: /\bjanelas?\b/i },
    update: { term: "atualização", match: /atualiz/i },
  },
};
