// One run of the program as a person starts it (no --automation, no WebDriver, no inspector
// server), under gdb so that a death leaves the backtrace of every thread, or directly with core
// files enabled in its folder, read with gdb after a death. It answers how the run ended.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, mkdirSync, openSync, readFileSync, readSync, readdirSync, rmSync, statSync } from "node:fs";
import { constants } from "node:os";
import path from "node:path";

// Signals WebKit and JavaScriptCore use on their own (thread suspension for the collector, pipes
// of closed page processes): passed on without stopping.
const QUIET_SIGNALS = ["SIGUSR1", "SIGUSR2", "SIGPIPE", "SIGPWR", "SIGXCPU", "SIGCHLD", "SIGALRM", "SIGWINCH", "SIGPROF"];

/** The process's state line from /proc: {ppid, comm, start} or null once it has gone. */
function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    if (fields[0] === "Z") return null;
    return { ppid: Number(fields[1]), comm: stat.slice(stat.indexOf("(") + 1, close), start: fields[19] };
  } catch {
    return null;
  }
}

/** The processes below `root`: its children, theirs and so on, as {pid, ppid, comm, start}. */
function processesUnder(root) {
  const all = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = procStat(entry);
    if (stat) all.push({ pid: Number(entry), ...stat });
  }
  const below = (pid) => all.filter((p) => p.ppid === pid).flatMap((p) => [p, ...below(p.pid)]);
  return below(root);
}

/** The environment a person's session would give the program, with the scratch folders. */
function programEnvironment(display, folders) {
  const env = {};
  for (const [name, value] of Object.entries(process.env)) {
    // Nothing that would put the program under automation, an inspector or a preloaded check.
    if (name.startsWith("QUENDRY_") || name.startsWith("WEBKIT_") || name === "LD_PRELOAD") continue;
    env[name] = value;
  }
  return { ...env, ...folders, DISPLAY: display, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" };
}

const STOP = /^(?:Program|Thread \d+ "[^"]*") (?:received|terminated with) signal (\w+)/m;

export class ProgramRun {
  /**
   * Starts run number `n` of `binary` with its output in `folder`/program-N.log. `useGdb` false
   * runs it directly, with core files written to its own folder.
   */
  constructor({ n, binary, folder, display, folders, useGdb }) {
    this.n = n;
    this.binary = binary;
    this.useGdb = useGdb;
    this.folder = path.join(folder, `run-${String(n).padStart(2, "0")}`);
    mkdirSync(this.folder, { recursive: true });
    this.logFile = path.join(this.folder, "program.log");
    const out = openSync(this.logFile, "a");
    const [command, args] = useGdb
      ? [
          "gdb",
          [
            "-q",
            "-batch",
            "-nx",
            "-ex",
            "set pagination off",
            "-ex",
            "set confirm off",
            "-ex",
            "set print thread-events off",
            "-ex",
            `handle ${QUIET_SIGNALS.join(" ")} nostop noprint pass`,
            "-ex",
            "run",
            "-ex",
            "echo \\n=== soak: threads at the stop ===\\n",
            "-ex",
            "info threads",
            "-ex",
            "echo \\n=== soak: backtraces ===\\n",
            "-ex",
            "thread apply all bt",
            "--args",
            binary,
          ],
        ]
      : ["bash", ["-c", 'ulimit -c unlimited && exec "$@"', "quendry-soak", binary]];
    this.child = spawn(command, args, {
      cwd: this.folder,
      env: programEnvironment(display, folders),
      stdio: ["ignore", out, out],
    });
    closeSync(out);
    this.startedAt = Date.now();
    this.stopping = false;
    this.ended = new Promise((resolve) =>
      this.child.on("exit", (code, signal) => {
        this.endedAt = Date.now();
        resolve({ code, signal });
      }),
    );
    this.exit = null;
    this.ended.then((exit) => (this.exit = exit));
    // Every process seen below it, so that none outlives the run (a page process left behind
    // when the program died holds the display's resources and the machine's memory).
    this.seen = new Map();
    this.watch = setInterval(() => this.noteProcesses(), 2_000);
    this.noteProcesses();
  }

  noteProcesses() {
    for (const p of processesUnder(this.child.pid)) {
      if (this.seen.has(p.pid)) continue;
      this.seen.set(p.pid, p);
      // Without gdb only the program itself writes a core: its page processes, which die when it
      // dies, would write theirs under the same name in the same folder, over the program's.
      if (!this.useGdb) {
        try {
          execFileSync("prlimit", ["--pid", String(p.pid), "--core=0"], { stdio: "ignore", timeout: 5_000 });
        } catch {
          // gone meanwhile; the core's own header says whose it is
        }
      }
    }
  }

  /** Whether the program still runs: not ended, and (under gdb) not stopped by a signal. */
  alive() {
    return this.exit === null && !this.signalled();
  }

  /**
   * Whether gdb has reported a signal that stops the program: the program is then frozen while
   * gdb writes the backtraces, which can take many seconds. Reads only what the log gained.
   */
  signalled() {
    if (!this.useGdb) return false;
    if (this.stopSeen) return true;
    try {
      const size = statSync(this.logFile).size;
      if (size > (this.logRead ?? 0)) {
        const fd = openSync(this.logFile, "r");
        const from = Math.max(0, (this.logRead ?? 0) - 80);
        const chunk = Buffer.alloc(size - from);
        readSync(fd, chunk, 0, chunk.length, from);
        closeSync(fd);
        this.logRead = size;
        this.stopSeen = STOP.test(chunk.toString("latin1"));
        if (this.stopSeen) this.stoppedAt = Date.now();
      }
    } catch {
      // the log is read again on the next look
    }
    return this.stopSeen === true;
  }

  /** The program's own process (under gdb, gdb's child), or null while it is not yet started. */
  programPid() {
    if (!this.useGdb) return this.child.pid;
    const program = processesUnder(this.child.pid).find((p) => p.ppid === this.child.pid);
    return program ? program.pid : null;
  }

  /** Ends the run on purpose (the soak's time is up, or it stopped answering); not a death. */
  async stop(reason) {
    this.stopping = reason;
    const pid = this.programPid();
    if (pid !== null && this.alive()) {
      try {
        process.kill(pid, "SIGTERM");
      } catch {
        // gone meanwhile
      }
    }
    await Promise.race([this.ended, new Promise((r) => setTimeout(r, 20_000))]);
    if (this.alive()) this.child.kill("SIGKILL");
    await this.ended;
    this.reap();
  }

  /** Kills whatever of the run is left (by PID, and only a process that is still the one seen). */
  reap() {
    clearInterval(this.watch);
    for (const p of [...this.seen.values(), { pid: this.programPid() }]) {
      if (!p.pid) continue;
      const now = procStat(p.pid);
      if (now && (p.start === undefined || now.start === p.start)) {
        try {
          process.kill(p.pid, "SIGKILL");
        } catch {
          // gone meanwhile
        }
      }
    }
  }

  /**
   * How the run ended, read once it has: {signal, backtrace, mainFrames, crashFrames} for a death,
   * {signal: null, code} for an exit. Under gdb the death is the signal gdb stopped on.
   */
  outcome() {
    const text = readFileSync(this.logFile, "utf8");
    if (this.useGdb) {
      // gdb says "Thread 1 "quendry" received signal SIGSEGV" (or "Program received signal" of a
      // process with one thread), or "Program terminated with signal" when it could not stop it.
      const received = STOP.exec(text);
      const exited = /^\[Inferior \d+ \(process \d+\) exited (normally|with code (\d+))\]/m.exec(text);
      if (!received) return { signal: null, code: exited ? Number(exited[2] ?? 0) : this.exit?.code };
      const backtrace = text.slice(received.index);
      return { signal: received[1], backtrace, ...frames(backtrace) };
    }
    const signal = this.exit?.signal ?? (this.exit?.code > 128 ? signalName(this.exit.code - 128) : null);
    if (!signal) return { signal: null, code: this.exit?.code };
    const core = readdirSync(this.folder).find((name) => /^core(\.\d+)?$/.test(name));
    if (!core) return { signal, backtrace: "(no core file: the system's core_pattern sends cores elsewhere)", mainFrames: [], crashFrames: [] };
    let backtrace;
    try {
      backtrace = execFileSync("gdb", ["-q", "-batch", "-nx", "-ex", "info threads", "-ex", "thread apply all bt", this.binary, path.join(this.folder, core)], {
        encoding: "utf8",
        timeout: 300_000,
        maxBuffer: 64 << 20,
        stdio: ["ignore", "pipe", "ignore"],
      });
      const maker = /^Core was generated by `([^ ']+)/m.exec(backtrace)?.[1];
      if (maker && maker !== this.binary) {
        backtrace = `(the core file is not the program's but ${maker}'s)\n\n${backtrace}`;
        rmSync(path.join(this.folder, core), { force: true });
        return { signal, backtrace, mainFrames: [], crashFrames: [] };
      }
    } catch (error) {
      backtrace = `(gdb could not read ${core}: ${error.message.split("\n")[0]})`;
    }
    // The backtraces are what is kept: a page program's core is hundreds of megabytes.
    rmSync(path.join(this.folder, core), { force: true });
    return { signal, backtrace, ...frames(backtrace) };
  }
}

function signalName(number) {
  return Object.entries(constants.signals).find(([, value]) => value === number)?.[0] ?? `signal ${number}`;
}

/**
 * The frames of the main thread (gdb's thread 1) and of the thread that took the signal (marked
 * "*" in gdb's thread list), each as "#N function" lines.
 */
function frames(backtrace) {
  const threads = new Map();
  let current = null;
  for (const line of backtrace.split("\n")) {
    const head = /^Thread (\d+) \(/.exec(line);
    if (head) {
      current = [];
      threads.set(Number(head[1]), current);
    } else if (current && /^#\d+/.test(line)) {
      current.push(frameText(line));
    } else if (current && line.trim() === "") {
      current = null;
    }
  }
  const crashing = Number(/^\* (\d+)\s/m.exec(backtrace)?.[1] ?? 1);
  return { mainFrames: threads.get(1) ?? [], crashFrames: crashing === 1 ? [] : (threads.get(crashing) ?? []) };
}

/**
 * "#3  0x00007f… in WTF::StringImpl::destroy(…) (this=…) at …" as "#3 WTF::StringImpl::destroy(…)";
 * a frame without a name as "#3 ?? (its library)".
 */
function frameText(line) {
  const number = /^#(\d+)/.exec(line)[1];
  let rest = line.replace(/^#\d+\s+/, "").replace(/^0x[0-9a-f]+ in /, "");
  const place = / (?:at|from) (\S+)$/.exec(rest);
  if (place) rest = rest.slice(0, place.index);
  // The argument values: the last bracketed group, matched from its end.
  if (rest.endsWith(")")) {
    let depth = 0;
    for (let i = rest.length - 1; i >= 0; i -= 1) {
      if (rest[i] === ")") depth += 1;
      if (rest[i] === "(") depth -= 1;
      if (depth === 0) {
        rest = rest.slice(0, i).trimEnd();
        break;
      }
    }
  }
  if (rest === "" || rest === "??") rest = `??${place ? ` (${path.basename(place[1]).replace(/:\d+$/, "")})` : ""}`;
  return `#${number} ${rest}`.slice(0, 200);
}

