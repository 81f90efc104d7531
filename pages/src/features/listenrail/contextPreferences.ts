// The answers' style, vocabulary and length the context panel sets, each sent on its own.
export const preferenceChoices = {
  responseStyle: ["natural", "structured"],
  vocabularyLevel: ["simple", "intermediate", "advanced"],
  responseLength: ["short", "balanced", "long"],
} as const;

export type PreferenceName = keyof typeof preferenceChoices;
export type Preferences = { [K in PreferenceName]: (typeof preferenceChoices)[K][number] };

export const defaultPreferences: Preferences = { responseStyle: "natural", vocabularyLevel: "intermediate", responseLength: "balanced" };

// The stored listen context's values where it has one we know; the defaults elsewhere.
export function preferencesFrom(context: unknown): Preferences {
  const c = (context && typeof context === "object" ? context : {}) as Record<string, unknown>;
  const out = { ...defaultPreferences } as Record<PreferenceName, string>;
  for (const name of Object.keys(preferenceChoices) as PreferenceName[]) {
    const v = c[name];
    if (typeof v === "string" && (preferenceChoices[name] as readonly string[]).includes(v)) out[name] = v;
  }
  return out as Preferences;
}

// The text key of a preference's heading and of each of its values.
export const preferenceKeys: Record<PreferenceName, string> = {
  responseStyle: "response_style",
  vocabularyLevel: "vocabulary_level",
  responseLength: "response_length",
};
