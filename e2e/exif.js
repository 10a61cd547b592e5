// Photos with a capture time for the end-to-end tests: a minimal EXIF block (DateTimeOriginal
// only) written into a WebP file by webpmux.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { makePhoto } from "./harness.js";

/** A little-endian TIFF block: IFD0 pointing at an EXIF IFD that holds DateTimeOriginal. */
export function exifBlock(dateTime) {
  const text = Buffer.from(`${dateTime}\0`, "ascii"); // "YYYY:MM:DD HH:MM:SS" + NUL, 20 bytes
  const block = Buffer.alloc(8 + 18 + 18 + text.length);
  block.write("II", 0, "ascii");
  block.writeUInt16LE(42, 2);
  block.writeUInt32LE(8, 4); // IFD0
  block.writeUInt16LE(1, 8); // one entry: the EXIF IFD's offset
  block.writeUInt16LE(0x8769, 10);
  block.writeUInt16LE(4, 12); // LONG
  block.writeUInt32LE(1, 14);
  block.writeUInt32LE(26, 18);
  block.writeUInt32LE(0, 22); // no next IFD
  block.writeUInt16LE(1, 26); // EXIF IFD: DateTimeOriginal
  block.writeUInt16LE(0x9003, 28);
  block.writeUInt16LE(2, 30); // ASCII
  block.writeUInt32LE(text.length, 32);
  block.writeUInt32LE(44, 36);
  block.writeUInt32LE(0, 40);
  text.copy(block, 44);
  return block;
}

/** Writes `file` as `source` with the capture time `dateTime` ("YYYY:MM:DD HH:MM:SS"). */
export function withCaptureTime(source, file, dateTime) {
  const exif = `${file}.exif`;
  writeFileSync(exif, exifBlock(dateTime));
  execFileSync("webpmux", ["-set", "exif", exif, source, "-o", file], { stdio: "ignore" });
}

/**
 * Four frames of one picture at different encoder qualities, captured 1 s apart, in a folder
 * "burst" of the home: one group of similar photos that forms one burst series.
 */
export function makeBurst(folders) {
  const library = path.join(folders.HOME, "burst");
  mkdirSync(library);
  const base = path.join(folders.HOME, "base.webp");
  makePhoto(base, 4242);
  [92, 84, 76, 68].forEach((quality, i) => {
    const frame = path.join(folders.HOME, `frame${i}.webp`);
    execFileSync("cwebp", ["-quiet", "-q", String(quality), `${base}.ppm`, "-o", frame]);
    withCaptureTime(frame, path.join(library, `IMG_000${i + 1}.webp`), `2024:06:01 09:05:0${7 + i}`);
  });
  return library;
}
