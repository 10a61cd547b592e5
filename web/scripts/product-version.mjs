// The program's one version number is the project version in the top CMakeLists.txt; the page
// builds (and the page tests) read it from there instead of keeping a copy.
import { readFileSync } from "node:fs";

export function product_version() {
  const cmake = readFileSync(new URL("../../CMakeLists.txt", import.meta.url), "utf8");
  const found = /project\(\s*quendry\b[^)]*\bVERSION\s+(\d+\.\d+\.\d+)/.exec(cmake);
  if (!found) throw new Error("CMakeLists.txt names no project version");
  return found[1];
}
