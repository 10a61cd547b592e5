// Builds the page on the demo fake into dist-preview, for looking at it in a browser.
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

export default defineConfig({
  root: "preview",
  plugins: [solid()],
  base: "./",
  build: { outDir: "../dist-preview", emptyOutDir: true, target: "es2022" },
});
