// The comparison overlay's arithmetic: zoom, fit, the readout, view rotation, the match chip and
// the difference table.
import { format_bytes } from "../util/format_bytes";
import { format_utc_time } from "../util/format";
import type { EdgeDto, MemberDto } from "../native/review_records";
import { split_path } from "../util/paths";

export const MIN_ZOOM = 0.05;
export const MAX_ZOOM = 8;

export interface Transform {
  scale: number;
  x: number;
  y: number;
}

export const IDENTITY: Transform = { scale: 1, x: 0, y: 0 };

export const clamp_zoom = (scale: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, scale));

/** The scale after one wheel event of the given delta. */
export function wheel_zoom(scale: number, delta_y: number): number {
  return clamp_zoom(scale * Math.exp(-0.002 * delta_y));
}

export interface Size {
  width: number;
  height: number;
}

/** The scale that fits an image into its cell; null while either size is unknown. */
export function fit_scale(cell: Size | undefined, natural: Size | undefined): number | null {
  if (!cell || !natural || cell.width <= 0 || cell.height <= 0 || natural.width <= 0 || natural.height <= 0) {
    return null;
  }
  return clamp_zoom(Math.min(cell.width / natural.width, cell.height / natural.height));
}

/** The shared scale "Fit" sets with sync on: the smallest fit among the cells, 1 when none. */
export function shared_fit(fits: readonly (number | null)[]): number {
  const known = fits.filter((fit): fit is number => fit !== null);
  return known.length === 0 ? 1 : Math.min(...known);
}

/** "{percent}%": the shared scale with sync on, else the hovered cell's (1 when none). */
export function zoom_readout(sync: boolean, shared: Transform, hovered: Transform | null): string {
  const scale = sync ? shared.scale : (hovered?.scale ?? 1);
  return `${Math.round(scale * 100)}%`;
}

/** A quarter turn of the view: clockwise adds one, counter-clockwise takes one, modulo 4. */
export function turn(quarters: number, clockwise: boolean): number {
  return (((quarters + (clockwise ? 1 : -1)) % 4) + 4) % 4;
}

/** The chip that says why two members matched. */
export function match_chip(edges: readonly EdgeDto[], a: number, b: number): string {
  const edge = edges.find(
    (e) => (e.a_item_id === a && e.b_item_id === b) || (e.a_item_id === b && e.b_item_id === a),
  );
  if (!edge) return "no direct comparison recorded";
  const kind = edge.tier === "LooksIdentical" ? "identical" : "similar";
  return `distance ${edge.hamming} · rotation ${edge.rotation}° · ${kind}`;
}

export interface DifferenceRow {
  label: string;
  values: string[];
  differs: boolean;
  /** Per member: whether its value is the inferior one of a differing row. */
  inferior: boolean[];
}

/** The file name: what follows the last '/' ('\\' is part of a name). */
export function file_name(path: string): string {
  return split_path(path).name;
}

function extension(path: string): string {
  const name = file_name(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toUpperCase() : "";
}

const dims = (m: MemberDto) => (m.width !== null && m.height !== null ? `${m.width} × ${m.height}` : "unavailable");

/** Marks the members holding the smallest value (where it is known) when the row differs. */
function smallest(values: (number | null)[], differs: boolean): boolean[] {
  const known = values.filter((v): v is number => v !== null);
  if (!differs || known.length === 0) return values.map(() => false);
  const least = Math.min(...known);
  return values.map((v) => v !== null && v === least);
}

/** The difference table's rows, one value per member. */
export function difference_rows(members: readonly MemberDto[]): DifferenceRow[] {
  // Sizes and times are compared as numbers: two sizes may read alike once rounded.
  const row = (label: string, values: string[], numbers?: (number | null)[], exact = false): DifferenceRow => {
    const keys = exact && numbers ? numbers : values;
    const differs = keys.some((v) => v !== keys[0]);
    return {
      label,
      values,
      differs,
      inferior: numbers ? smallest(numbers, differs) : values.map(() => false),
    };
  };
  return [
    row(
      "Size",
      members.map((m) => format_bytes(m.size_bytes)),
      members.map((m) => m.size_bytes),
      true,
    ),
    row(
      "Modified",
      members.map((m) => new Date(m.mtime_unix * 1000).toLocaleString()),
      members.map((m) => m.mtime_unix),
      true,
    ),
    row(
      "Taken",
      members.map((m) => format_utc_time(m.captured_unix)),
    ),
    row(
      "Dimensions",
      members.map(dims),
      members.map((m) => (m.width !== null && m.height !== null ? m.width * m.height : null)),
    ),
    row(
      "Path",
      members.map((m) => m.path),
    ),
    row(
      "Format",
      members.map((m) => extension(m.path)),
    ),
  ];
}
