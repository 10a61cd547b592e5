// The group window reader: header checks in order, row layouts by stride, short replies refused.
import { afterEach, describe, expect, it } from "vitest";
import { parse_group_window, read_group_window } from "./group_window";
import { ROW, window_bytes } from "../testing/window_bytes";
import { FakeBridge } from "../testing/fake_bridge";
import { set_transport } from "../native/bridge";

describe("parse_group_window refuses", () => {
  it.each<[string, Parameters<typeof window_bytes>[0], string]>([
    ["a bad magic", { magic: 0x12345678 }, "bad grid window magic"],
    ["version 0", { version: 0 }, "unsupported grid window version"],
    ["version 4", { version: 4 }, "unsupported grid window version"],
    ["a bad magic before a bad version", { magic: 1, version: 9 }, "bad grid window magic"],
    ["header length 16", { header: 16 }, "unexpected grid window geometry"],
    ["stride 24", { stride: 24, rows: [ROW] }, "unexpected grid window geometry"],
    ["a reply shorter than its rows", { rows: [ROW, ROW], cut: 32 + 96 + 95 }, "unexpected grid window geometry"],
    ["a row count beyond the reply", { rows: [ROW], count: 2 }, "unexpected grid window geometry"],
    ["a reply shorter than the header", { cut: 20 }, "unexpected grid window geometry"],
    ["an empty reply", { cut: 0 }, "bad grid window magic"],
  ])("%s", (_name, opts, message) => {
    expect(() => parse_group_window(window_bytes(opts))).toThrow(message);
  });
});

describe("parse_group_window reads rows by stride", () => {
  it("stride 32: defaults for the sizes, no thumbnails", () => {
    const page = parse_group_window(window_bytes({ stride: 32, rows: [ROW], start: 100, total: 250 }));
    expect(page.start).toBe(100);
    expect(page.total).toBe(250);
    expect(page.rows).toEqual([
      {
        groupId: 7,
        totalBytes: 3000,
        memberCount: 3,
        markedRemoveCount: 1,
        perceptualTier: "LooksSimilar",
        contractTier: "Verified",
        hasUserMarks: true,
        promoted: false,
        dismissed: true,
        largestMemberBytes: 3000,
        wastedBytes: 0,
        folderCount: 0,
        maxHamming: 0,
        repItemIds: [],
      },
    ]);
  });

  it("stride 56: sizes, still no thumbnails", () => {
    const [row] = parse_group_window(window_bytes({ stride: 56, rows: [ROW] })).rows;
    expect(row).toMatchObject({ largestMemberBytes: 1500, wastedBytes: 1500, folderCount: 2, maxHamming: 4, repItemIds: [] });
  });

  it("stride 96 with a representative count of 7 gives 4 ids", () => {
    const row7 = { ...ROW, reps: [21, 22, 23, 24], repCount: 7 };
    const [row] = parse_group_window(window_bytes({ stride: 96, rows: [row7] })).rows;
    expect(row.repItemIds).toEqual([21, 22, 23, 24]);
  });

  it("a larger stride and header are honoured; version 1 reads like 3", () => {
    const rows = [ROW, { ...ROW, groupId: 8, flags: 0b010, contract: 1, perceptual: 0 }];
    const page = parse_group_window(window_bytes({ version: 1, header: 40, stride: 128, rows }));
    expect(page.rows.map((r) => [r.groupId, r.promoted, r.contractTier, r.perceptualTier, r.repItemIds])).toEqual([
      [7, false, "Verified", "LooksSimilar", [11, 12, 13]],
      [8, true, "Similar", "LooksIdentical", [11, 12, 13]],
    ]);
  });

  it("64-bit values beyond 32 bits survive", () => {
    const big = { ...ROW, groupId: 2 ** 40 + 3, totalBytes: 2 ** 45 };
    const [row] = parse_group_window(window_bytes({ rows: [big] })).rows;
    expect([row.groupId, row.totalBytes]).toEqual([2 ** 40 + 3, 2 ** 45]);
  });
});

describe("read_group_window", () => {
  afterEach(() => set_transport(null));
  it.each<[string, (b: Uint8Array) => unknown]>([
    ["binary envelope", (b) => b],
    ["list of byte values", (b) => Array.from(b)],
  ])("accepts a %s and sends start and count", async (_name, shape) => {
    const bytes = window_bytes({ rows: [ROW], start: 200, total: 201 });
    const fake = new FakeBridge({ group_window: () => shape(bytes) }).install();
    const page = await read_group_window(200, 100);
    expect(fake.calls).toEqual([{ cmd: "group_window", args: { start: 200, count: 100 } }]);
    expect(page.rows[0].groupId).toBe(7);
    expect(page.start).toBe(200);
  });
});
