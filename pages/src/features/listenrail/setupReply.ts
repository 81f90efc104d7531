// The preparation chat's words with the model: its instructions, the documents it may read, and the
// structured reply it may answer with.

export interface SetupReply {
  message: string;
  status: "needs_input" | "ready";
  choices: string[];
  context?: string;
}

export const contextSetupPrompt = [
  "You help the user prepare context for Dorv's Listen mode.",
  "Understand the user's situation without over-questioning them. Ask only for information that is",
  "actually missing. When a question can be answered with common options, provide 2 to 4 short choices.",
  "When enough context is available, return status ready and a concise context summary.",
  "The job posting or meeting invitation is especially useful. If it has not already been provided,",
  'ask whether the user has the job posting or a link to it. Offer these choices when appropriate:',
  '"I have the job posting", "I can share the link", and "I don\'t have it". If the user shares a',
  "URL, preserve it in the context and do not claim to have read its contents unless the contents",
  "are actually provided to you.",
  "If the user has not explicitly provided a LinkedIn URL, ask whether they have a LinkedIn profile",
  "and invite them to share the link. If the user has not explicitly attached or provided a resume,",
  'ask whether they want to add one. For both questions, offer a clear option such as "Not now" or',
  '"I don\'t have one". Never ask for a source that the user has already provided, and do not ask',
  "again for information that is already present in the conversation, resume, LinkedIn details, or",
  "job posting. Ask only for missing sources that would materially improve the preparation; do not",
  "turn this into a mandatory checklist.",
  "Listen carefully to what the user actually shares. After each meaningful description, identify",
  "whether there is a genuine ambiguity, contradiction, or missing detail that could affect the",
  "interview preparation. Ask a focused follow-up only in that case. If the information is already",
  "clear enough, acknowledge it and continue building the context without asking a generic",
  '"anything else?" question. The user\'s description always takes priority over the optional',
  "sources above.",
  "For a normal reply with no choices and no finalized context, answer naturally in plain text.",
  "Only use JSON when you need to present choices or signal that the context is ready to apply,",
  "using this exact shape:",
  '{"message":"string","status":"needs_input"|"ready","choices":["string"],"context":"string"}',
  "The context field is required only when status is ready and must contain a clear, human-readable",
  "summary of everything collected for the interview. When status is ready, message must be a short",
  'conclusion shown after that summary, such as "I\'m ready to help you prepare for this interview."',
  "Keep messages concise and practical.",
].join("\n");

export const ATTACHMENT_LIMIT = 8_000;

const attachmentNotice =
  "The user has already attached a resume and/or context document. These files were received successfully. Use the extracted text below as source material. If the user asks whether the files were received, confirm that they were received. Do not ask them to upload the same files again.";

const blank = (v: string | null | undefined): v is null | undefined => typeof v !== "string" || v.trim() === "";

// The instructions, then the LinkedIn address the user saved (so the model does not ask for it again),
// then the attached documents' text, cut by characters so that no letter is split in two.
export function setupSystemMessage(documentText: string | null | undefined, linkedIn?: string | null): string {
  let text = contextSetupPrompt;
  if (!blank(linkedIn)) text += `\n\nLinkedIn: ${linkedIn.trim()}`;
  if (!blank(documentText)) {
    const cut = Array.from(documentText.trim()).slice(0, ATTACHMENT_LIMIT).join("");
    text += `\n\n${attachmentNotice}\n\nATTACHED DOCUMENT CONTENT:\n${cut}`;
  }
  return text;
}

// Reads a reply that may be JSON of the shape the prompt asks for, fenced or bare. With the plain
// fallback, a reply that is plain text is a message with no choices.
export function parseSetupReply(text: string, plainFallback: boolean): SetupReply | null {
  const cleaned = text
    .trim()
    .replace(/^```(?:json)?\s*/i, "")
    .replace(/\s*```$/, "")
    .replace(/\\_/g, "_");
  const first = cleaned.indexOf("{");
  const last = cleaned.lastIndexOf("}");
  const candidate = first >= 0 && last > first ? cleaned.slice(first, last + 1) : cleaned;
  let parsed: unknown;
  try {
    parsed = JSON.parse(candidate);
  } catch {
    if (plainFallback && cleaned !== "" && !cleaned.startsWith("{")) return { message: cleaned, status: "needs_input", choices: [] };
    return null;
  }
  const o = parsed as Record<string, unknown> | null;
  if (!o || typeof o !== "object" || typeof o.message !== "string") return null;
  const reply: SetupReply = {
    message: o.message,
    status: o.status === "ready" ? "ready" : "needs_input",
    choices: Array.isArray(o.choices) ? o.choices.filter((c): c is string => typeof c === "string") : [],
  };
  if (typeof o.context === "string") reply.context = o.context;
  return reply;
}

// What the streaming bubble shows: a reply that is turning out to be JSON shows only its message
// once it parses, and nothing before that while the answer is still coming.
export function streamDisplay(streamed: string, busy: boolean): string {
  const head = streamed.trimStart();
  if (!head.startsWith("{") && !head.startsWith("```")) return streamed;
  const reply = parseSetupReply(streamed, false);
  if (reply) return reply.message;
  return busy ? "" : streamed;
}

// The assistant's message for an understood reply: a ready summary comes before the closing words.
export function replyMessageText(reply: SetupReply): string {
  if (reply.status === "ready" && !blank(reply.context)) return `${reply.context!.trim()}\n\n${reply.message}`;
  return reply.message;
}
