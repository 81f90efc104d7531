// What the main bar's window loads before its first paint: the script and style sheets that
// index.html names (the default language's texts among them), with the modules they import
// statically. Lazily loaded routes do not count, nor the texts of a language the user picked
// instead: the bound is the bar's in the default language.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync, constants } from "node:zlib";

const LIMIT = 60 * 1024;
const dist = resolve(dirname(fileURLToPath(import.meta.url)), "../dist");
const html = readFileSync(join(dist, "index.html"), "utf8");

const assets = new Set();
const queue = [];
for (const m of html.matchAll(/<(?:script|link)\b[^>]*(?:src|href)="\/?([^"]+\.(?:js|css))"/g)) queue.push(m[1]);
while (queue.length) {
  const file = queue.pop();
  if (assets.has(file)) continue;
  assets.add(file);
  if (!file.endsWith(".js")) continue;
  const code = readFileSync(join(dist, file), "utf8");
  // Static imports only: `import ... from "./x.js"` and bare `import "./x.js"`, not `import("./x.js")`.
  for (const m of code.matchAll(/(?:^|[;\s}])import\s*(?:[\w*${}\s,]+from\s*)?["']\.\/([^"']+)["']/g)) queue.push(join(dirname(file), m[1]));
}

let total = 0;
for (const file of [...assets].sort()) {
  const size = brotliCompressSync(readFileSync(join(dist, file)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  total += size;
  console.log(`  ${file}: ${(size / 1024).toFixed(1)} kB`);
}
console.log(`main bar before first paint: ${(total / 1024).toFixed(1)} kB brotli (limit ${LIMIT / 1024} kB)`);
if (total > LIMIT) {
  console.error("the main bar's first paint loads too much; move code behind a lazily loaded route");
  process.exit(1);
}
