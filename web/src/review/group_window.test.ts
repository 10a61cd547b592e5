// The group window reader: header checks in order, row layouts by stride, short replies refused.
import { afterEach, describe, expect, it } from "vitest";
import { GROUP_WINDOW_MAGIC, parse_group_window, read_group_window } from "./group_window";
import { FakeBridge } from "../native/fake_bridge";
import { set_transport } from "../native/bridge";

interface RowSpec {
  groupId: number;
  totalBytes: number;
  members: number;
  marked: number;
  perceptual: number;
  contract: number;
  flags: number;
  largest: number;
  wasted: number;
  folders: number;
  hamming: number;
  reps: number[];
  repCount?: number;
}

const ROW: RowSpec = {
  groupId: 7,
  totalBytes: 3000,
  members: 3,
  marked: 1,
  perceptual: 1,
  contract: 0,
  flags: 0b101,
  largest: 1500,
  wasted: 1500,
  folders: 2,
  hamming: 4,
  reps: [11, 12, 13],
};

function window_bytes(opts: {
  magic?: number;
  version?: number;
  header?: number;
  stride?: number;
  rows?: RowSpec[];
  count?: number;
  start?: number;
  total?: number;
  cut?: number;
}): Uint8Array {
  const header = opts.header ?? 32;
  const stride = opts.stride ?? 96;
  const rows = opts.rows ?? [];
  const size = Math.max(header, 32) + rows.length * stride;
  const view = new DataView(new ArrayBuffer(size));
  view.setUint32(0, opts.magic ?? GROUP_WINDOW_MAGIC, true);
  view.setUint16(4, opts.version ?? 3, true);
  view.setUint16(6, header, true);
  view.setUint32(8, stride, true);
  view.setUint32(12, opts.count ?? rows.length, true);
  view.setBigUint64(16, BigInt(opts.start ?? 0), true);
  view.setBigUint64(24, BigInt(opts.total ?? rows.length), true);
  rows.forEach((row, k) => {
    const at = header + k * stride;
    const put64 = (off: number, v: number) => off + 8 <= stride && view.setBigUint64(at + off, BigInt(v), true);
    put64(0, row.groupId);
    put64(8, row.totalBytes);
    if (stride < 32) return;
    view.setUint32(at + 16, row.members, true);
    view.setUint32(at + 20, row.marked, true);
    view.setUint8(at + 24, row.perceptual);
    view.setUint8(at + 25, row.contract);
    view.setUint8(at + 26, row.flags);
    // Bytes a short stride has no room for are left out, as a writer with that stride would.
    put64(32, row.largest);
    put64(40, row.wasted);
    if (stride >= 52) {
      view.setUint16(at + 48, row.folders, true);
      view.setUint16(at + 50, row.hamming, true);
    }
    row.reps.slice(0, 4).forEach((id, i) => put64(56 + 8 * i, id));
    if (stride >= 90) view.setUint16(at + 88, row.repCount ?? row.reps.length, true);
  });
  const bytes = new Uint8Array(view.buffer);
  return opts.cut !== undefined ? bytes.slice(0, opts.cut) : bytes;
}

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
