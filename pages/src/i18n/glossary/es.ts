import { keptTerms, type Glossary } from "./types";

// Spanish (Spain), in the wording of the system's own Spanish interfaces.
export const es: Glossary = {
  kept: [...keptTerms, "IA"],
  words: {
    note: { term: "nota", match: /\bnotas?\b/i },
    automatic: { term: "automático", match: /autom[áa]tic/i },
    manual: { term: "manual", match: /\bmanual(es|mente)?\b/i },
    shortcut: { term: "atajo", match: /\batajos?\b/i },
    theme: { term: "tema", match: /\btemas?\b/i },
    transcript: { term: "transcripción", match: /transcripci[óo]n/i },
    context: { term: "contexto", match: /\bcontextos?\b/i },
    settings: { term: "ajustes", match: /\bajustes\b/i },
    microphone: { term: "micrófono", match: /micr[óo]fonos?/i },
    conversation: { term: "conversación", match: /conversaci[óo]n(es)?/i },
    suggestion: { term: "sugerencia", match: /\bsugerencias?\b/i },
    tag: { term: "etiqueta", match: /\betiquetas?\b/i },
    window: { term: "ventana", match: /\bventanas?\b/i },
    update: { term: "actualización", match: /actualiz/i },
  },
};
