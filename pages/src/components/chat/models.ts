// The providers and GPT models the chat pages offer, and what a question is sent with.
import type { ModelChoice } from "../../api/settings";
import { useSettingsStore } from "../../stores/settingsStore";

export type ModelContext = "text" | "vision-response";
export type SelectorKind = "ask" | "vision";
export type Provider = "openai" | "anthropic";

declare global {
  interface Window {
    // The GPT model picked per model context, for this page only; read before the stored one.
    __dorvSelectedModels?: Record<string, string>;
  }
}

export const gptModelLists: Partial<Record<ModelContext, { models: readonly string[]; defaultModel: string }>> = {
  "vision-response": { models: ["gpt-5.6", "gpt-5.4-mini", "gpt-4o-mini"], defaultModel: "gpt-5.6" },
};

const gptNames: Record<string, string> = {
  "gpt-5.6": "GPT-5.6",
  "gpt-5.4-mini": "GPT-5.4 mini",
  "gpt-4o": "GPT-4o",
  "gpt-4o-mini": "GPT-4o mini",
};

export function gptDisplayName(model: string | undefined | null): string {
  return (model && gptNames[model]) || "GPT";
}

export interface ProviderChoice {
  choice: ModelChoice;
  label: string;
  provider: Provider;
  // The fixed model of a Claude choice; GPT sends the context's selected model.
  model?: string;
  detail?: string;
}

export const providerChoices: readonly ProviderChoice[] = [
  { choice: "gpt", label: "GPT", provider: "openai" },
  { choice: "claude-fast", label: "Claude Fast", detail: "Haiku 4.5", provider: "anthropic", model: "claude-haiku-4-5-20251001" },
  { choice: "claude-advanced", label: "Claude Advanced", detail: "Sonnet 5", provider: "anthropic", model: "claude-sonnet-5" },
];

export function readChoice(value: unknown): ModelChoice {
  return providerChoices.some((c) => c.choice === value) ? (value as ModelChoice) : "gpt";
}

export const selectorSetup = {
  ask: { context: "text", event: "dorv:ask-model-changed", setting: "askModelChoice" },
  vision: { context: "vision-response", event: "dorv:vision-model-changed", setting: "visionModelChoice" },
} as const satisfies Record<SelectorKind, { context: ModelContext; event: string; setting: "askModelChoice" | "visionModelChoice" }>;

export const kindOf = (context: ModelContext): SelectorKind => (context === "vision-response" ? "vision" : "ask");

export function selectedGptModel(context: ModelContext): string | undefined {
  const mirrored = typeof window !== "undefined" ? window.__dorvSelectedModels?.[context] : undefined;
  return mirrored || useSettingsStore.getState().getSelectedModel(context) || undefined;
}

export function chosenProvider(kind: SelectorKind): ModelChoice {
  return readChoice(useSettingsStore.getState()[selectorSetup[kind].setting]);
}

// What a question of this selector kind goes with: the provider, and the model (none lets the back
// end's default apply).
export function routeQuestion(kind: SelectorKind): { provider: Provider; model: string | undefined } {
  const choice = providerChoices.find((c) => c.choice === chosenProvider(kind))!;
  if (choice.provider === "anthropic") return { provider: choice.provider, model: choice.model };
  return { provider: "openai", model: selectedGptModel(selectorSetup[kind].context) };
}

// The line under a choice in the selector's menu.
export function detailLine(choice: ProviderChoice, context: ModelContext): string {
  return choice.detail ?? gptDisplayName(selectedGptModel(context));
}

// Once the vision list is known: a stored model outside it gives way to the list's default, and the
// page's mirror takes the one kept.
export function settleVisionModel(): string {
  const list = gptModelLists["vision-response"]!;
  const store = useSettingsStore.getState();
  const stored = store.getSelectedModel("vision-response");
  const kept = stored && list.models.includes(stored) ? stored : list.defaultModel;
  if (kept !== stored) store.setSelectedModel("vision-response", kept);
  window.__dorvSelectedModels = { ...window.__dorvSelectedModels, "vision-response": kept };
  return kept;
}
