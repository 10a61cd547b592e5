// Builds the page into exactly three assets (index.html, app.css, app.js) with fixed names:
// the desktop program embeds them and serves them under a strict content security policy.
/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";
import { product_version } from "./scripts/product-version.mjs";

export default defineConfig({
  plugins: [solid()],
  base: "./",
  define: { __QUENDRY_VERSION__: JSON.stringify(product_version()) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        entryFileNames: "app.js",
        chunkFileNames: "app.js",
        assetFileNames: "app[extname]",
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/shape_check_setup.ts"],
    server: { deps: { inline: [/solid-js/, /@tanstack/] } },
  },
});
