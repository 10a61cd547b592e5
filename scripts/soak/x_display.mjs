// A private X display (Xvfb) and the real X events sent to it with xdotool: keys, clicks and the
// mouse wheel, as a person makes them. Every call is bounded: a tool that does not answer within
// its time is killed and the call throws, naming what it waited for.
import { execFileSync, spawn } from "node:child_process";

const TOOL_TIMEOUT_MS = 15_000;

/** Starts Xvfb on a free display number with one screen of `width` × `height`. */
export async function startDisplay(width, height, log) {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("waited 30 s for Xvfb to name its display")), 30_000);
    server.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(text.trim());
      }
    });
    server.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb ended (${code}) before it took clients`));
    });
  });
  const display = `:${number}`;
  log(`Xvfb ${display} (pid ${server.pid}), screen ${width}x${height}`);
  return new XDisplay(display, server, width, height);
}

export class XDisplay {
  constructor(name, server, width, height) {
    this.name = name;
    this.server = server;
    this.width = width;
    this.height = height;
  }

  env() {
    return { ...process.env, DISPLAY: this.name };
  }

  /** Runs xdotool with `args` and answers its output; throws when it fails or does not answer. */
  xdotool(args, { what = `xdotool ${args.join(" ")}` } = {}) {
    try {
      return execFileSync("xdotool", args, { encoding: "utf8", env: this.env(), timeout: TOOL_TIMEOUT_MS, stdio: ["ignore", "pipe", "pipe"] });
    } catch (error) {
      throw new Error(`${what} failed: ${error.signal ? `killed after ${TOOL_TIMEOUT_MS / 1000} s` : error.message.split("\n")[0]}`);
    }
  }

  /** The shown windows whose title is exactly `title`; none when there are none. */
  windowsTitled(title) {
    const pattern = `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;
    try {
      return execFileSync("xdotool", ["search", "--onlyvisible", "--name", pattern], {
        encoding: "utf8",
        env: this.env(),
        timeout: TOOL_TIMEOUT_MS,
        stdio: ["ignore", "pipe", "ignore"],
      })
        .split("\n")
        .filter(Boolean);
    } catch {
      return []; // xdotool answers 1 when it finds none
    }
  }

  /** {x, y, width, height} of a window, or null when it has gone. */
  geometry(window) {
    try {
      const text = this.xdotool(["getwindowgeometry", "--shell", window]);
      const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, "m").exec(text)?.[1]);
      return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
    } catch {
      return null;
    }
  }

  /** Moves and sizes a window (there is no window manager: the request is granted as made). */
  place(window, x, y, width, height) {
    this.xdotool(["windowsize", window, String(width), String(height), "windowmove", window, String(x), String(y)]);
  }

  /**
   * Gives `window` the keyboard's focus and presses `keys` (xdotool key names) there, one after
   * the other. The keys go to the focus, not to the window by its id: a window that closes on a
   * key's press is gone before the release, which sent to it would leave the key held down.
   */
  key(window, ...keys) {
    this.xdotool(["windowfocus", "--sync", window, "key", "--delay", "60", ...keys]);
  }

  /** Gives `window` the keyboard's focus and types `text` there as key presses. */
  type(window, text) {
    this.xdotool(["windowfocus", "--sync", window, "type", "--delay", "25", text]);
  }

  // No --sync on mousemove: it waits for the pointer to move, for ever when it is there already.

  /** A click of the left button at (x, y) of the screen. */
  click(x, y) {
    this.xdotool(["mousemove", String(x), String(y), "click", "1"]);
  }

  /** `count` steps of the mouse wheel at (x, y): down when `down`, else up. */
  wheel(x, y, count, down) {
    this.xdotool(["mousemove", String(x), String(y), "click", "--repeat", String(count), "--delay", "80", down ? "5" : "4"]);
  }

  /** The pointer to the screen's last pixel, off every control, so that no tooltip opens. */
  pointerAway() {
    this.xdotool(["mousemove", String(this.width - 1), String(this.height - 1)]);
  }

  /** The whole screen as a PNG at `file`, taken by the build's x11_screenshot. */
  screenshot(tool, file) {
    execFileSync(tool, [file], { env: this.env(), timeout: TOOL_TIMEOUT_MS, stdio: ["ignore", "ignore", "pipe"] });
  }

  async stop() {
    if (this.server.exitCode !== null || this.server.signalCode !== null) return;
    const exited = new Promise((resolve) => this.server.on("exit", resolve));
    this.server.kill("SIGTERM");
    const timer = setTimeout(() => this.server.kill("SIGKILL"), 10_000);
    await exited;
    clearTimeout(timer);
  }
}
