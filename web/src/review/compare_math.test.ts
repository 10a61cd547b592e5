import { describe, expect, it } from "vitest";
import {
  difference_rows,
  file_name,
  fit_scale,
  IDENTITY,
  match_chip,
  shared_fit,
  turn,
  wheel_zoom,
  zoom_readout,
} from "./compare_math";
import type { EdgeDto } from "../native/review_records";
import { member_dto } from "../testing/member_dto";

describe("zoom", () => {
  it("stays within 5% and 800% however far the wheel turns", () => {
    let scale = 1;
    for (let i = 0; i < 200; i += 1) scale = wheel_zoom(scale, -500);
    expect(scale).toBe(8);
    for (let i = 0; i < 200; i += 1) scale = wheel_zoom(scale, 500);
    expect(scale).toBe(0.05);
  });
  it("one notch follows e^(−0.002 × delta)", () => {
    expect(wheel_zoom(1, -100)).toBeCloseTo(Math.exp(0.2), 10);
    expect(wheel_zoom(2, 100)).toBeCloseTo(2 * Math.exp(-0.2), 10);
  });
});

describe("fit", () => {
  it.each<[string, Parameters<typeof fit_scale>, number | null]>([
    ["no image yet", [{ width: 400, height: 300 }, undefined], null],
    ["zero cell", [{ width: 0, height: 300 }, { width: 100, height: 100 }], null],
    ["the smaller ratio", [{ width: 400, height: 300 }, { width: 2048, height: 1536 }], 300 / 1536],
    ["clamped up", [{ width: 10, height: 10 }, { width: 4000, height: 4000 }], 0.05],
    ["clamped down", [{ width: 1000, height: 1000 }, { width: 10, height: 10 }], 8],
  ])("%s", (_name, args, expected) => {
    const fit = fit_scale(...args);
    if (expected === null) expect(fit).toBeNull();
    else expect(fit).toBeCloseTo(expected, 10);
  });
  it("with sync: the smallest fit, or 100% with no image", () => {
    expect(shared_fit([null, null])).toBe(1);
    expect(shared_fit([0.5, null, 0.25])).toBe(0.25);
  });
});

describe("readout", () => {
  it.each<[string, boolean, number, number | null, string]>([
    ["sync reads the shared scale", true, 2, 0.5, "200%"],
    ["sync off reads the hovered cell", false, 2, 0.5, "50%"],
    ["sync off, none hovered", false, 2, null, "100%"],
    ["rounded", true, 0.054, null, "5%"],
  ])("%s", (_name, sync, shared, hovered, text) => {
    expect(zoom_readout(sync, { ...IDENTITY, scale: shared }, hovered === null ? null : { ...IDENTITY, scale: hovered })).toBe(
      text,
    );
  });
});

describe("view rotation", () => {
  it.each([
    [0, true, 1],
    [0, false, 3],
    [3, true, 0],
    [1, false, 0],
  ])("%i turned clockwise=%s → %i", (from, clockwise, to) => {
    expect(turn(from, clockwise)).toBe(to);
  });
});

describe("match chip", () => {
  const edges: EdgeDto[] = [
    { a_item_id: 1, b_item_id: 2, tier: "LooksIdentical", hamming: 3, rotation: "0" },
    { a_item_id: 3, b_item_id: 1, tier: "LooksSimilar", hamming: 9, rotation: "90" },
  ];
  it.each<[number, number, string]>([
    [1, 2, "distance 3 · rotation 0° · identical"],
    [1, 3, "distance 9 · rotation 90° · similar"],
    [2, 3, "no direct comparison recorded"],
  ])("%i–%i", (a, b, text) => {
    expect(match_chip(edges, a, b)).toBe(text);
  });
});

describe("file name", () => {
  it.each([
    ["/lib/a/x.jpg", "x.jpg"],
    ["/lib/a\\b.jpg", "a\\b.jpg"],
    ["a\\b.jpg", "a\\b.jpg"],
  ])("%s", (path, name) => {
    expect(file_name(path)).toBe(name);
  });
});

describe("difference table", () => {
  const base = member_dto(1, "/a/one.jpg", 2000, { mtime_unix: 100, width: 40, height: 30 });
  it("marks differing rows and their inferior cells", () => {
    const rows = difference_rows([
      base,
      { ...base, item_id: 2, path: "/b/two.JPG", size_bytes: 1000, mtime_unix: 50, width: 20, height: 15 },
      { ...base, item_id: 3, path: "/c/three", width: null, height: null },
    ]);
    const by = Object.fromEntries(rows.map((row) => [row.label, row]));
    expect(rows.map((row) => row.label)).toEqual(["Size", "Modified", "Taken", "Dimensions", "Path", "Format"]);
    expect(by.Size.inferior).toEqual([false, true, false]);
    expect(by.Modified.inferior).toEqual([false, true, false]);
    expect(by.Taken.differs).toBe(false);
    expect(by.Dimensions.values).toEqual(["40 × 30", "20 × 15", "unavailable"]);
    expect(by.Dimensions.inferior).toEqual([false, true, false]);
    expect(by.Format.values).toEqual(["JPG", "JPG", ""]);
    expect(by.Path.differs).toBe(true);
  });
  it("sizes that read alike but differ still differ; equal rows mark nothing", () => {
    const rows = difference_rows([
      { ...base, size_bytes: 1_500_000 },
      { ...base, item_id: 2, size_bytes: 1_500_001 },
    ]);
    expect(rows[0].values[0]).toBe(rows[0].values[1]);
    expect(rows[0].differs).toBe(true);
    expect(rows[0].inferior).toEqual([true, false]);
    expect(rows[3].differs).toBe(false);
    expect(rows[3].inferior).toEqual([false, false]);
  });
});
