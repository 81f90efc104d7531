import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const dictionaryFolders = ["/usr/share/hunspell", "/usr/share/myspell"];

// The words hunspell does not know, from one run over all of them. Throws with what to install when
// hunspell or the dictionary is missing, so the spelling test cannot pass by checking nothing.
// wordChars: characters hunspell must take as part of a word. Its tokenizer cuts a Devanagari word at
// every vowel sign unless the dictionary names them, and Debian's Hindi one does not; the check then
// runs on a copy of the dictionary's affix file that does.
export function misspelled(dictionary: string, debianPackage: string, words: readonly string[], wordChars?: string): Set<string> {
  const missing = () => new Error(`hunspell has no dictionary "${dictionary}": install the Debian package "${debianPackage}" (scripts/install-deps).`);
  let dir: string | undefined;
  let name = dictionary;
  if (wordChars) {
    const folder = dictionaryFolders.find((f) => existsSync(join(f, `${dictionary}.aff`)) && existsSync(join(f, `${dictionary}.dic`)));
    if (!folder) throw missing();
    dir = mkdtempSync(join(tmpdir(), "hunspell-"));
    writeFileSync(join(dir, `${dictionary}.aff`), `${readFileSync(join(folder, `${dictionary}.aff`), "utf8")}\nWORDCHARS ${wordChars}\n`);
    symlinkSync(join(folder, `${dictionary}.dic`), join(dir, `${dictionary}.dic`));
    name = join(dir, dictionary);
  }
  try {
    const run = spawnSync("hunspell", ["-i", "UTF-8", "-d", name, "-l"], { input: [...new Set(words)].join("\n") + "\n", encoding: "utf8" });
    if (run.error) throw new Error(`hunspell could not run (${run.error.message}): install the Debian package "hunspell" (scripts/install-deps)`);
    if (run.status !== 0 || /can't open/i.test(run.stderr)) throw new Error(`${missing().message} ${run.stderr.trim()}`);
    return new Set(run.stdout.split("\n").filter(Boolean));
  } finally {
    if (dir) rmSync(dir, { recursive: true, force: true });
  }
}
