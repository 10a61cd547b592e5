// Builds group window replies for tests, byte by byte as the native writer lays them out.
import { GROUP_WINDOW_MAGIC } from "../review/group_window";

export interface RowSpec {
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

export const ROW: RowSpec = {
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

export function window_bytes(opts: {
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

/** A window of rows start .. start + count of a list of `total` groups, each with one representative. */
export function window_of(start: number, count: number, total: number): Uint8Array {
  const rows: RowSpec[] = [];
  for (let id = start; id < Math.min(total, start + count); id += 1) rows.push({ ...ROW, groupId: id, reps: [id + 1] });
  return window_bytes({ rows, start, total });
}
