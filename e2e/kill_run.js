// A removal run of one photo killed at a crash point, for a test's shell to run where the test
// process cannot reach (inside the mount namespace it made for the program). The test's folders
// are the environment's.
// usage: node kill_run.js LIBRARY SURVIVOR REMOVAL POINT   (SURVIVOR and REMOVAL: names in LIBRARY)
import { fileRecord, removalPlan, runKilledAt } from "./killed_runs.js";

const [library, survivor, removal, point] = process.argv.slice(2);
const plan = removalPlan("run-killed", [[fileRecord(library, survivor), fileRecord(library, removal)]]);
runKilledAt({}, library, plan, point);
