import { ESLint } from "eslint";
import { dirname, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";

const pages = dirname(dirname(fileURLToPath(import.meta.url)));

// The fixture is a small tree laid out like src/ with one planted fault per rule; lint ignores it
// everywhere else. Should a rule stop biting (a resolver that no longer finds the files, a zone that
// no longer matches), its planted fault goes unreported and this fails.
it("the layout rules refuse exactly the planted faults", async () => {
  const eslint = new ESLint({ cwd: pages, ignore: false });
  const results = await eslint.lintFiles(["lint/fixture"]);
  const found = results
    .flatMap((r) => r.messages.map((m) => `${relative(pages, r.filePath)}: ${m.ruleId}`))
    .sort();
  expect(found).toEqual([
    "lint/fixture/src/api/all.ts: no-restricted-syntax",
    "lint/fixture/src/api/settings.ts: import-x/no-restricted-paths",
    "lint/fixture/src/features/ask/AskView.ts: import-x/no-restricted-paths",
    "lint/fixture/src/features/notes/list/NoteCard.ts: import-x/no-restricted-paths",
    "lint/fixture/src/features/notes/notesPage.ts: import-x/no-restricted-paths",
    "lint/fixture/src/features/notes/notesRoute.ts: import-x/no-restricted-paths",
    "lint/fixture/src/stores/notesStore.ts: import-x/no-restricted-paths",
  ]);
}, 120_000);
