import { spawnSync } from "node:child_process";

// The words hunspell does not know, from one run over all of them. Throws with what to install when
// hunspell or the dictionary is missing, so the spelling test cannot pass by checking nothing.
export function misspelled(dictionary: string, debianPackage: string, words: readonly string[]): Set<string> {
  const run = spawnSync("hunspell", ["-d", dictionary, "-l"], { input: [...new Set(words)].join("\n") + "\n", encoding: "utf8" });
  if (run.error) throw new Error(`hunspell could not run (${run.error.message}): install the Debian package "hunspell" (scripts/install-deps)`);
  if (run.status !== 0 || /can't open/i.test(run.stderr)) {
    throw new Error(`hunspell has no dictionary "${dictionary}": install the Debian package "${debianPackage}" (scripts/install-deps). ${run.stderr.trim()}`);
  }
  return new Set(run.stdout.split("\n").filter(Boolean));
}
