// The shared text helpers: error lines, displayed paths, counts and times.
import { describe, expect, it } from "vitest";
import { format_error } from "./format_error";
import { counted, format_count, format_utc_time } from "./format";

describe("format_error", () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  it.each<[string, unknown, string]>([
    ["fixed text of a kind without message", { kind: "GroupDismissed" }, "Group dismissed — marks are inert until the group is undismissed."],
    [
      "protected member's fixed text",
      { kind: "ProtectedMember", group_id: 1, item_id: 2 },
      "Protected member — this file is inside a Protected folder; removal marks are refused. Manage roles in the Folders panel.",
    ],
    ["empty message: kind alone", { kind: "NoActiveReview", message: "" }, "NoActiveReview"],
    ["kind and message", { kind: "PlanRefused", message: "no" }, "PlanRefused: no"],
    // Backslashes are part of Linux names: a message naming such a file shows it as it is.
    ["backslashed names as they are", { kind: "ExecutionFailed", message: "cannot open /lib/\\\\?\\C:\\a" }, "ExecutionFailed: cannot open /lib/\\\\?\\C:\\a"],
    ["a message that is a backslashed name", { message: "\\\\?\\UNC\\nas" }, "\\\\?\\UNC\\nas"],
    ["plain text as is", "command group_detail: key groupId is not an unsigned integer", "command group_detail: key groupId is not an unsigned integer"],
    ["no kind, text message", { message: "x" }, "x"],
    ["script error", new Error("timeout after 10000ms in select_library"), "timeout after 10000ms in select_library"],
    ["no kind, no message: JSON", { a: 1 }, '{"a":1}'],
    ["non-text kind: JSON", { kind: 3 }, '{"kind":3}'],
    ["cyclic object", cyclic, "Unexpected error (details could not be displayed)"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
  ])("%s", (_name, error, text) => {
    expect(format_error(error)).toBe(text);
  });
});

describe("counts and times", () => {
  it("groups digits", () => {
    expect(format_count(125000)).toBe("125,000");
    expect(format_count(0)).toBe("0");
  });
  it.each([
    [0, "file", undefined, "0 files"],
    [1, "file", undefined, "1 file"],
    [2, "step", undefined, "2 steps"],
    [1_000, "group", undefined, "1,000 groups"],
    [1, "copy", "copies", "1 copy"],
    [3, "copy", "copies", "3 copies"],
  ])("counts %i %s", (count, word, words, text) => {
    expect(counted(count, word, words)).toBe(text);
  });
  it("shows UTC times, and unknown for null", () => {
    expect(format_utc_time(null)).toBe("unknown");
    expect(format_utc_time(0)).toMatch(/1970/);
    expect(format_utc_time(0)).toMatch(/00:00/);
    expect(format_utc_time(86399)).toMatch(/23:59/);
  });
});
