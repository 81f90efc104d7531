import { describe, expect, it } from "vitest";
import { ATTACHMENT_LIMIT, contextSetupPrompt, parseSetupReply, replyMessageText, setupSystemMessage, streamDisplay } from "./setupReply";

// The instructions as the model must receive them, written out once more by hand.
const expectedPrompt = `You help the user prepare context for Dorv's Listen mode.
Understand the user's situation without over-questioning them. Ask only for information that is
actually missing. When a question can be answered with common options, provide 2 to 4 short choices.
When enough context is available, return status ready and a concise context summary.
The job posting or meeting invitation is especially useful. If it has not already been provided,
ask whether the user has the job posting or a link to it. Offer these choices when appropriate:
"I have the job posting", "I can share the link", and "I don't have it". If the user shares a
URL, preserve it in the context and do not claim to have read its contents unless the contents
are actually provided to you.
If the user has not explicitly provided a LinkedIn URL, ask whether they have a LinkedIn profile
and invite them to share the link. If the user has not explicitly attached or provided a resume,
ask whether they want to add one. For both questions, offer a clear option such as "Not now" or
"I don't have one". Never ask for a source that the user has already provided, and do not ask
again for information that is already present in the conversation, resume, LinkedIn details, or
job posting. Ask only for missing sources that would materially improve the preparation; do not
turn this into a mandatory checklist.
Listen carefully to what the user actually shares. After each meaningful description, identify
whether there is a genuine ambiguity, contradiction, or missing detail that could affect the
interview preparation. Ask a focused follow-up only in that case. If the information is already
clear enough, acknowledge it and continue building the context without asking a generic
"anything else?" question. The user's description always takes priority over the optional
sources above.
For a normal reply with no choices and no finalized context, answer naturally in plain text.
Only use JSON when you need to present choices or signal that the context is ready to apply,
using this exact shape:
{"message":"string","status":"needs_input"|"ready","choices":["string"],"context":"string"}
The context field is required only when status is ready and must contain a clear, human-readable
summary of everything collected for the interview. When status is ready, message must be a short
conclusion shown after that summary, such as "I'm ready to help you prepare for this interview."
Keep messages concise and practical.`;

const notice =
  "The user has already attached a resume and/or context document. These files were received successfully. Use the extracted text below as source material. If the user asks whether the files were received, confirm that they were received. Do not ask them to upload the same files again.";

describe("the preparation prompt", () => {
  it("is the exact text, single line breaks, none at the end", () => {
    expect(contextSetupPrompt).toBe(expectedPrompt);
    expect(contextSetupPrompt.endsWith("\n")).toBe(false);
    expect(contextSetupPrompt).not.toContain("\r");
  });

  it.each([
    ["no document", null, contextSetupPrompt],
    ["a blank document", " \n\t ", contextSetupPrompt],
    ["a short document", "  CV of Ada \n", `${contextSetupPrompt}\n\n${notice}\n\nATTACHED DOCUMENT CONTENT:\nCV of Ada`],
  ])("the system message with %s", (_, doc, want) => {
    expect(setupSystemMessage(doc)).toBe(want);
  });

  it("cuts the document to its first 8,000 characters after trimming, never inside a letter", () => {
    const doc = `   ${"é".repeat(ATTACHMENT_LIMIT - 1)}𝄞tail   `;
    const sent = setupSystemMessage(doc);
    const block = sent.slice(sent.indexOf("ATTACHED DOCUMENT CONTENT:\n") + "ATTACHED DOCUMENT CONTENT:\n".length);
    expect(block).toBe(`${"é".repeat(ATTACHMENT_LIMIT - 1)}𝄞`);
  });

  it("a saved LinkedIn address comes after the instructions and before the documents", () => {
    expect(setupSystemMessage("doc", "  https://www.linkedin.com/in/ada ")).toBe(`${contextSetupPrompt}\n\nLinkedIn: https://www.linkedin.com/in/ada\n\n${notice}\n\nATTACHED DOCUMENT CONTENT:\ndoc`);
    expect(setupSystemMessage(null, "  ")).toBe(contextSetupPrompt);
  });
});

describe("parseSetupReply", () => {
  const ready = { message: "I'm ready.", status: "ready", choices: ["A"], context: "Senior role at Acme" };
  it.each<[string, string, boolean, unknown]>([
    ["bare JSON", JSON.stringify(ready), true, { message: "I'm ready.", status: "ready", choices: ["A"], context: "Senior role at Acme" }],
    ["a json fence in any case", "```JSON\n" + JSON.stringify(ready) + "\n```", false, { message: "I'm ready.", status: "ready", choices: ["A"], context: "Senior role at Acme" }],
    ["a bare fence", '```\n{"message":"m"}\n```', false, { message: "m", status: "needs_input", choices: [] }],
    ["text around the object", 'Here: {"message":"m","status":"needs_input"} thanks', false, { message: "m", status: "needs_input", choices: [] }],
    ["escaped underscores", '{"message":"m","status":"needs\\_input","choices":["job\\_posting"]}', false, { message: "m", status: "needs_input", choices: ["job_posting"] }],
    ["another status", '{"message":"m","status":"done"}', false, { message: "m", status: "needs_input", choices: [] }],
    ["non-text choices", '{"message":"m","choices":["a",1,null,{"x":1},"b"]}', false, { message: "m", status: "needs_input", choices: ["a", "b"] }],
    ["choices that are not a list", '{"message":"m","choices":"a"}', false, { message: "m", status: "needs_input", choices: [] }],
    ["a context that is not text", '{"message":"m","status":"ready","context":5}', false, { message: "m", status: "ready", choices: [] }],
    ["no message", '{"status":"ready","context":"c"}', true, null],
    ["a message that is not text", '{"message":5}', true, null],
    ["JSON that is not an object", "[1,2]", true, null],
    ["plain text with the fallback", "  Tell me more about the role.  ", true, { message: "Tell me more about the role.", status: "needs_input", choices: [] }],
    ["plain text without the fallback", "Tell me more.", false, null],
    ["broken JSON with the fallback", '{"message": "half', true, null],
    ["empty text", "   ", true, null],
  ])("%s", (_, text, fallback, want) => {
    expect(parseSetupReply(text, fallback)).toEqual(want);
  });
});

describe("the streaming bubble", () => {
  it.each([
    ["plain text shows as it comes", "Hello the", true, "Hello the"],
    ["a JSON start shows nothing while busy", '  {"message":"Hel', true, ""],
    ["a fence start shows nothing while busy", "```json\n{", true, ""],
    ["parsed JSON shows its message", '{"message":"Which role?","choices":["A"]}', true, "Which role?"],
    ["unparsed JSON shows raw once not busy", '{"error":"bad"', false, '{"error":"bad"'],
  ])("%s", (_, streamed, busy, want) => {
    expect(streamDisplay(streamed, busy)).toBe(want);
  });
});

it("a ready reply puts its summary before the closing words; others show the message", () => {
  expect(replyMessageText({ message: "Ready.", status: "ready", choices: [], context: "  Summary  " })).toBe("Summary\n\nReady.");
  expect(replyMessageText({ message: "Ready.", status: "ready", choices: [], context: "  " })).toBe("Ready.");
  expect(replyMessageText({ message: "More?", status: "needs_input", choices: [], context: "x" })).toBe("More?");
});
