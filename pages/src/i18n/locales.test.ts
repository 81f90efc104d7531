import { describe, expect, it } from "vitest";
import { requiredKeys } from "./requiredKeys";
import type { TextTree, Texts } from "./translate";

// Every language module present, French first.
const modules = import.meta.glob<{ default: Texts }>("./locales/*.ts", { eager: true });
const languages = Object.entries(modules).map(([path, m]) => [path.replace(/^.*\/(\w+)\.ts$/, "$1"), m.default] as const);
const french = modules["./locales/fr.ts"].default;

function flatten(tree: TextTree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === "string") out.set(key, v);
    else for (const [kk, vv] of flatten(v, key)) out.set(kk, vv);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{?\w+\}\}?/g)].map((m) => m[0]).sort();

describe("language modules", () => {
  it("French holds every key the pages look up, each a non-empty text", () => {
    const missing: string[] = [];
    for (const [ns, keys] of Object.entries(requiredKeys)) {
      const flat = flatten(french[ns] ?? {});
      for (const key of keys) if (!flat.get(key)) missing.push(`${ns}.${key}`);
    }
    expect(missing).toEqual([]);
  });

  it("at least French and English are present", () => {
    expect(languages.map(([code]) => code)).toEqual(expect.arrayContaining(["fr", "en"]));
  });

  it.each(languages.filter(([code]) => code !== "fr"))("%s has exactly French's namespaces, keys and placeholders", (_code, texts) => {
    expect(Object.keys(texts).sort()).toEqual(Object.keys(french).sort());
    const problems: string[] = [];
    for (const ns of Object.keys(french)) {
      const ours = flatten(texts[ns] ?? {});
      const theirs = flatten(french[ns]);
      for (const key of theirs.keys()) if (!ours.has(key)) problems.push(`missing ${ns}.${key}`);
      for (const key of ours.keys()) if (!theirs.has(key)) problems.push(`extra ${ns}.${key}`);
      for (const [key, text] of ours) {
        const frText = theirs.get(key);
        if (frText !== undefined && placeholders(text).join() !== placeholders(frText).join()) problems.push(`placeholders of ${ns}.${key}`);
        if (!text.trim()) problems.push(`empty ${ns}.${key}`);
      }
    }
    expect(problems).toEqual([]);
  });
});
