import { beforeEach, describe, expect, it } from "vitest";
import { askErrorText, describeServiceError, isNetworkError, listenAnswerErrorText, listenStartErrorText, rejectionText, visionErrorText } from "./errors";
import { readInterfaceLanguageWith } from "./language";

// French is the only language loaded here, so every text comes out in French.
beforeEach(() => readInterfaceLanguageWith(() => "fr"));

const SESSION_EXPIRED = "Votre session a expiré. Veuillez vous reconnecter.";
const CLAUDE_AUTH = "L'authentification Claude a échoué. Veuillez réessayer.";
const NETWORK = "Connexion impossible pour le moment. Vérifiez votre connexion internet.";

describe("rejectionText", () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    ["a text as it is", "Command x not found", "Command x not found"],
    ["an empty text", "", ""],
    // A blank text would show an empty error box instead of the caller's own text.
    ["a blank text", "  \n", ""],
    ["an error by its message", new Error("boom"), "boom"],
    ["an error without a message", new Error(""), ""],
    ["null", null, ""],
    ["undefined", undefined, ""],
    ["an object by its message", { message: "disk full", code: 5 }, "disk full"],
    ["an object without a message as JSON", { a: 1 }, '{"a":1}'],
    ["an object that has no JSON text", circular, "[object Object]"],
    ["a number", 42, "42"],
    ["a boolean", false, "false"],
  ])("%s", (_what, rejection, text) => {
    expect(rejectionText(rejection)).toBe(text);
  });
});

describe("describeServiceError", () => {
  it.each([
    ["", undefined],
    ["UNAUTHORIZED", SESSION_EXPIRED],
    ["  unauthorized ", SESSION_EXPIRED],
    ["Unauthorized", SESSION_EXPIRED],
    ["CLAUDE_UNAUTHORIZED: invalid x-api-key (401)", CLAUDE_AUTH],
    ["request failed: OPENAI_ACCESS_FORBIDDEN", "Accès OpenAI refusé"],
    ["claude_rate_limited", "Claude est momentanément limité. Réessayez dans un instant."],
    ["something else entirely", undefined],
  ])("%j gives %j", (text, expected) => {
    expect(describeServiceError(text)).toBe(expected);
  });
});

describe("isNetworkError", () => {
  it.each([
    ["Network error", true],
    ["TypeError: Failed to fetch", true],
    ["connect ECONNREFUSED 127.0.0.1:443", true],
    ["request Timed Out", true],
    ["getaddrinfo ENOTFOUND api", true],
    ["bad request", false],
  ])("%j → %s", (text, expected) => expect(isNetworkError(text)).toBe(expected));
});

describe("error texts by page", () => {
  it.each([
    ["ask: a service code", askErrorText, "CLAUDE_UNAUTHORIZED: bad key", CLAUDE_AUTH],
    ["ask: a network failure as an Error", askErrorText, new Error("fetch failed"), NETWORK],
    ["ask: anything else", askErrorText, "boom", "Erreur lors de l'envoi du message."],
    ["vision: a code first", visionErrorText, "UNAUTHORIZED", SESSION_EXPIRED],
    ["vision: network before permission", visionErrorText, "network permission", NETWORK],
    ["vision: permission words", visionErrorText, "Operation not allowed", "Accès à l'écran refusé. Vérifiez les autorisations puis réessayez."],
    ["vision: anything else", visionErrorText, "boom", "Une erreur est survenue pendant l'analyse de l'écran."],
    ["answer: empty", listenAnswerErrorText, "", "Une erreur est survenue pendant la réponse."],
    ["answer: network", listenAnswerErrorText, "timeout", NETWORK],
    ["answer: a code is not described", listenAnswerErrorText, "UNAUTHORIZED", "Une erreur est survenue pendant la réponse."],
    ["start: system audio", listenStartErrorText, "system_audio_start_failed", "L'audio système n'a pas pu démarrer. Vérifiez les autorisations puis réessayez."],
    ["start: microphone", listenStartErrorText, "mic_capture_start_failed", "Le micro n'a pas pu démarrer. Vérifiez les autorisations puis réessayez."],
    ["start: already running", listenStartErrorText, "Session already active", "Listen est déjà actif."],
    ["start: no text", listenStartErrorText, undefined, "Impossible de démarrer Listen."],
    ["start: other", listenStartErrorText, "network down", "Impossible de démarrer Listen."],
  ])("%s", (_what, fn, rejection, expected) => {
    expect(fn(rejection)).toBe(expected);
  });
});
