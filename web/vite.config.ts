// Builds the page into fixed-name assets: index.html, app.css, app.js, and bench.js, the
// measurement workload that only a measurement run loads. The desktop program embeds exactly
// these (app/shell/embed_page.cmake) and serves them under a strict content security policy, so
// the build fails on any other output file.
/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import solid from "vite-plugin-solid";
import { product_version } from "./scripts/product-version.mjs";

/** The file names the desktop program embeds; another file would be missing at run time. */
export const EMBEDDED_ASSETS = ["index.html", "app.css", "app.js", "bench.js"];

function exactly_the_embedded_assets(): Plugin {
  return {
    name: "quendry-embedded-assets",
    apply: "build",
    writeBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      if (names.join() !== [...EMBEDDED_ASSETS].sort().join()) {
        this.error(`the page builds into ${names.join(", ")}; the program embeds ${EMBEDDED_ASSETS.join(", ")}`);
      }
    },
  };
}

export default defineConfig({
  plugins: [solid(), exactly_the_embedded_assets()],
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
        chunkFileNames: "[name].js",
        assetFileNames: "app[extname]",
        // Everything in app.js but the workload, which main.tsx imports dynamically.
        codeSplitting: {
          includeDependenciesRecursively: false,
          groups: [{ name: "bench", test: /[\\/]src[\\/]bench[\\/]/ }],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    // The tests wait by event-loop turns and answers, never by the clock; the time limit only ends
    // a hung test. A test of a quarter second took over five under a fully loaded two-core run,
    // so the limit leaves room for that.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/shape_check_setup.ts"],
    server: { deps: { inline: [/solid-js/, /@tanstack/] } },
  },
});
