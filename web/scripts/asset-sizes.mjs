// Prints the page's asset sizes as benchmark figures: app.js raw (what every start loads), and
// every embedded asset brotli-compressed (the measurement workload bench.js included).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = process.argv[2] ?? "dist";
const names = ["index.html", "app.css", "app.js", "bench.js"];
let compressed = 0;
for (const name of names) {
  const bytes = readFileSync(join(dist, name));
  const packed = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  compressed += packed;
  console.log(`${name}: ${bytes.length} bytes, ${packed} brotli`);
}
const app_js = readFileSync(join(dist, "app.js")).length;
console.log(`figure page_app_js ${(app_js / 1024).toFixed(1)} KB target <= 400`);
console.log(`figure page_assets_brotli ${(compressed / 1024).toFixed(1)} KB target <= 100`);
