// Runs killed on purpose, for the recovery tests: a removal plan over files of a library, run by
// the developer tool up to a named crash point, where the tool kills itself.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, statSync } from "node:fs";
import path from "node:path";
import { program } from "./harness.js";

/** The stable file id of the file at `at`, as the program makes it. */
export function fileId(at) {
  const tool = path.join(path.dirname(program), "quendry-dev");
  return JSON.parse(execFileSync(tool, ["file-id", at], { encoding: "utf8" })).file_id;
}

/** The plan's record of the file `name` in `library`, as the disk holds it now. */
export function fileRecord(library, name) {
  const at = path.join(library, name);
  const st = statSync(at, { bigint: true });
  const hash = createHash("sha256").update(readFileSync(at)).digest("hex");
  return { path: at, file_id: fileId(at), content_hash: hash, size_bytes: st.size, mtime_ns: st.mtimeNs };
}

/** A plan of one group per [survivor, removal] pair, each removal the person's decision. */
export function removalPlan(runId, pairs) {
  return {
    run_id: runId,
    groups: pairs.map(([survivor, removal], i) => ({
      group_id: `g${i + 1}`,
      tier: "verified",
      survivor,
      survivor_reason: "marked Keep",
      removals: [{ ...removal, decided_by_human: true }],
    })),
  };
}

/** Runs `plan` on `library` with the test's folders until the crash point `point`, and checks
 * that the run was killed there. */
export function runKilledAt(folders, library, plan, point) {
  const tool = path.join(path.dirname(program), "quendry-dev");
  assert.throws(
    () =>
      execFileSync(tool, ["run-plan", library, "--crash-at", point], {
        // Nanoseconds since 1970 do not fit a double: written as the integers they are.
        input: JSON.stringify(plan, (_key, value) => (typeof value === "bigint" ? `#${value}#` : value)).replace(/"#(\d+)#"/g, "$1"),
        env: { ...process.env, ...folders },
        stdio: ["pipe", "pipe", "pipe"],
      }),
    (error) => error.signal === "SIGKILL",
  );
}

/** Empties the home trash of the test's folders, as the person would. */
export function emptyTrash(folders) {
  for (const part of ["files", "info"]) rmSync(path.join(folders.XDG_DATA_HOME, "Trash", part), { recursive: true, force: true });
}
