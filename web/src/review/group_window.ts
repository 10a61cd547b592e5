// Reads the binary group window that `group_window` answers: a 32-byte header, then one row per
// group at header length + k × stride. What a row holds depends on its stride alone.
import { invoke } from "../native/bridge";

export const GROUP_WINDOW_MAGIC = 0x42564757;

export interface WindowRow {
  groupId: number;
  totalBytes: number;
  memberCount: number;
  markedRemoveCount: number;
  perceptualTier: "LooksIdentical" | "LooksSimilar";
  contractTier: "Verified" | "Similar";
  hasUserMarks: boolean;
  promoted: boolean;
  dismissed: boolean;
  largestMemberBytes: number;
  wastedBytes: number;
  folderCount: number;
  maxHamming: number;
  repItemIds: number[];
}

export interface GroupWindowPage {
  start: number;
  total: number;
  rows: WindowRow[];
}

function as_bytes(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  throw new Error("unexpected grid window reply");
}

const u64 = (view: DataView, at: number) => Number(view.getBigUint64(at, true));

function read_row(view: DataView, at: number, stride: number): WindowRow {
  const totalBytes = u64(view, at + 8);
  const flags = view.getUint8(at + 26);
  const row: WindowRow = {
    groupId: u64(view, at),
    totalBytes,
    memberCount: view.getUint32(at + 16, true),
    markedRemoveCount: view.getUint32(at + 20, true),
    perceptualTier: view.getUint8(at + 24) === 0 ? "LooksIdentical" : "LooksSimilar",
    contractTier: view.getUint8(at + 25) === 0 ? "Verified" : "Similar",
    hasUserMarks: (flags & 1) !== 0,
    promoted: (flags & 2) !== 0,
    dismissed: (flags & 4) !== 0,
    largestMemberBytes: totalBytes,
    wastedBytes: 0,
    folderCount: 0,
    maxHamming: 0,
    repItemIds: [],
  };
  if (stride >= 56) {
    row.largestMemberBytes = u64(view, at + 32);
    row.wastedBytes = u64(view, at + 40);
    row.folderCount = view.getUint16(at + 48, true);
    row.maxHamming = view.getUint16(at + 50, true);
  }
  if (stride >= 96) {
    const count = Math.min(view.getUint16(at + 88, true), 4);
    for (let k = 0; k < count; k += 1) row.repItemIds.push(u64(view, at + 56 + 8 * k));
  }
  return row;
}

/** Parses one group window; throws on a wrong magic, version or geometry. */
export function parse_group_window(reply: unknown): GroupWindowPage {
  const bytes = as_bytes(reply);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.byteLength < 4 || view.getUint32(0, true) !== GROUP_WINDOW_MAGIC) {
    throw new Error("bad grid window magic");
  }
  const version = bytes.byteLength >= 6 ? view.getUint16(4, true) : 0;
  if (version < 1 || version > 3) throw new Error("unsupported grid window version");
  if (bytes.byteLength < 32) throw new Error("unexpected grid window geometry");
  const header = view.getUint16(6, true);
  const stride = view.getUint32(8, true);
  const count = view.getUint32(12, true);
  // A reply cut short would otherwise read rows past its end.
  if (header < 32 || stride < 32 || header + count * stride > bytes.byteLength) {
    throw new Error("unexpected grid window geometry");
  }
  const rows: WindowRow[] = [];
  for (let k = 0; k < count; k += 1) rows.push(read_row(view, header + k * stride, stride));
  return { start: u64(view, 16), total: u64(view, 24), rows };
}

/** Fetches and reads the rows start .. start + count of the current group order. */
export async function read_group_window(start: number, count: number): Promise<GroupWindowPage> {
  return parse_group_window(await invoke("group_window", { start, count }));
}
