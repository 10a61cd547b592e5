// Builds the page on the demo fake into dist-preview, for looking at it in a browser.
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import { product_version } from "./scripts/product-version.mjs";

export default defineConfig({
  root: "preview",
  plugins: [solid()],
  define: { __QUENDRY_VERSION__: JSON.stringify(product_version()) },
  base: "./",
  build: { outDir: "../dist-preview", emptyOutDir: true, target: "es2022" },
});
