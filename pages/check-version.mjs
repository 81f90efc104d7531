// The version is written once, in the CMake project; the package must carry the same.
import { readFileSync } from "node:fs";

const cmake = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
const found = /project\(\s*dorv\s+VERSION\s+([0-9.]+)/.exec(cmake);
if (!found) {
  console.error("CMakeLists.txt names no project version");
  process.exit(1);
}
const pkg = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8"));
if (pkg.version !== found[1]) {
  console.error(`pages/package.json has version ${pkg.version}, the project ${found[1]}`);
  process.exit(1);
}
