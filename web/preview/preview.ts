// The page outside the desktop window, on the demo fake, for looking at screens in a browser.
// The query picks a state: ?theme=dark&density=compact&state=picker|scan|failed|about|review|trash
import { demo_native } from "../src/testing/demo_native";
import { Rejection } from "../src/testing/fake_bridge";

const params = new URLSearchParams(location.search);
const state = params.get("state") ?? "picker";
localStorage.setItem("brevalith:theme", params.get("theme") ?? "light");
localStorage.setItem("brevalith:density", params.get("density") ?? "comfortable");

const fake = demo_native({ tick_ms: state === "scan" ? 100_000 : 20, trash_ok: state !== "trash" });
if (state === "failed") {
  fake.on("start_scan", () => {
    setTimeout(() => fake.emit("scan-failed", { message: "the folder /home/ann/Photos could not be read: Permission denied" }), 10);
    return null;
  });
}
if (state === "scan") {
  const start = fake;
  start.on("start_scan", () => {
    setTimeout(() => fake.emit("scan-progress", { phase: "scan", scanned: 45_000, total: 125_000 }), 10);
    return null;
  });
  fake.on("cancel_scan", () => {
    throw new Rejection({ kind: "ScanFailed", message: "no scan in progress" });
  });
}
fake.install();

const click = (label: string) => {
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent?.includes(label));
  button?.click();
};

await import("../src/main");
setTimeout(() => {
  if (state === "about") click(`v${__QUENDRY_VERSION__}`);
  if (state === "scan" || state === "failed" || state === "review") click("mock://Photos");
}, 200);
if (state === "scan") setTimeout(() => click("Abort scan"), 400);
