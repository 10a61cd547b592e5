// The recorded replies against the page's readers and the shape check every fake passes through.
import { describe, expect, it } from "vitest";
import { parse_group_window } from "../review/group_window";
import { window_bytes } from "./window_bytes";
import { recorded, recorded_bytes, recorded_report, reply_shape_fault, shape_difference } from "./native_fixtures";

describe("recorded replies", () => {
  it("the page reads the recorded group windows, and the test builder lays out the same header", () => {
    const page = parse_group_window(recorded_bytes("group_window"));
    expect(page.total).toBe(4);
    expect(page.rows).toHaveLength(4);
    expect(page.rows.every((row) => row.memberCount >= 2 && row.repItemIds.length >= 1)).toBe(true);
    // Magic, version, header size and row stride.
    expect([...window_bytes({ rows: [] }).slice(0, 12)]).toEqual([...recorded_bytes("group_window").slice(0, 12)]);
  });

  it("a recorded report passes; a renamed or missing field, a wrong type or a flat report is named", () => {
    expect(reply_shape_fault("export_report", recorded_report())).toBeNull();
    const report = JSON.parse(recorded_report()) as { report: Record<string, unknown> };
    const renamed = structuredClone(report);
    renamed.report.acounting = renamed.report.accounting;
    delete renamed.report.accounting;
    expect(reply_shape_fault("export_report", JSON.stringify(renamed))).toBe("export_report.report.accounting: missing (the native side answers it)");
    expect(reply_shape_fault("export_report", JSON.stringify({ accounting: report.report.accounting }))).toBe(
      "export_report.report: missing (the native side answers it)",
    );
    const summary = { ...recorded<Record<string, unknown>>("decision_summary"), removal_bytes: "9 KB" };
    expect(reply_shape_fault("decision_summary", summary)).toBe("decision_summary.removal_bytes: a string where the native side answers a number");
  });

  it("null fits any type; list items are held to the recorded items", () => {
    expect(shape_difference({ a: 1, b: "x" }, { a: null, b: "y" })).toBeNull();
    expect(shape_difference([{ a: 1 }], [{ a: 2 }, { a: 3, b: 4 }])).toBe("reply[1].b: not answered by the native side");
    expect(shape_difference([], [{ anything: true }])).toBeNull();
  });
});
