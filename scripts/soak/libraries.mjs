// The photo libraries the soak reviews, made at its start in the scratch home: each holds groups
// of byte-identical copies and of copies at another size, spread over folders, so that the review
// has groups to step through, mark, compare and filter, and a list long enough to scroll.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { bmp24 } from "../../e2e/bmp.js";

/**
 * A picture of 8 × 6 coloured blocks chosen by `seed` (detail enough to be compared; a plain
 * picture is never grouped), `width` × `height` with both multiples of 8 × 6 and width × 3 a
 * multiple of 4. The same seed at half the size looks the same: a similar copy.
 */
function blocksBmp(seed, width, height) {
  const row = width * 3;
  const blocks = [];
  for (let i = 0; i < 8 * 6; i += 1) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    blocks.push([seed & 0xff, (seed >>> 8) & 0xff, (seed >>> 16) & 0xff]);
  }
  const pixels = Buffer.alloc(row * height);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const colour = blocks[Math.floor((y * 6) / height) * 8 + Math.floor((x * 8) / width)];
      const at = (height - 1 - y) * row + x * 3;
      pixels[at] = colour[2];
      pixels[at + 1] = colour[1];
      pixels[at + 2] = colour[0];
    }
  }
  return bmp24(width, height, pixels);
}

function write(file, bytes) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, bytes);
}

/**
 * `groups` pictures each in `folders[0]` and copied into some of the other folders (byte for
 * byte, or at half the size into a folder named "small"), plus `singles` pictures without a copy.
 */
function albumLibrary(root, random, { groups, singles, folders, width, height }) {
  let seed = Math.floor(random() * 1e9);
  for (let n = 0; n < groups; n += 1) {
    seed += 7919;
    const name = `IMG_${String(1000 + n)}.bmp`;
    const picture = blocksBmp(seed, width, height);
    write(path.join(root, folders[0], name), picture);
    const others = folders.slice(1).filter(() => random() < 0.6);
    if (others.length === 0) others.push(folders[1]);
    for (const folder of others) {
      write(path.join(root, folder, name), folder === "small" ? blocksBmp(seed, width / 2, height / 2) : picture);
    }
  }
  for (let n = 0; n < singles; n += 1) {
    seed += 104729;
    write(path.join(root, folders[0], `single_${String(n).padStart(3, "0")}.bmp`), blocksBmp(seed, width, height));
  }
  return root;
}

/**
 * Makes the libraries under `home`/Pictures and answers their roots. `quendryDev` (the developer
 * tool, when built) adds its demonstration folder, whose near-duplicates are real encoded photos.
 */
export function makeLibraries(home, random, quendryDev, log) {
  const pictures = path.join(home, "Pictures");
  const roots = [
    albumLibrary(path.join(pictures, "albums"), random, {
      groups: 60,
      singles: 20,
      folders: ["2023", "backup", "small", "phone"],
      width: 128,
      height: 96,
    }),
    albumLibrary(path.join(pictures, "camera"), random, {
      groups: 25,
      singles: 40,
      folders: ["DCIM/100", "DCIM/101", "export", "small"],
      width: 320,
      height: 240,
    }),
  ];
  if (existsSync(quendryDev)) {
    const trip = path.join(pictures, "trip");
    execFileSync(quendryDev, ["make-demo", trip], { stdio: "ignore", timeout: 60_000 });
    albumLibrary(path.join(trip, "more"), random, { groups: 12, singles: 5, folders: ["a", "b"], width: 64, height: 48 });
    roots.push(trip);
  } else {
    log(`no ${quendryDev}: the demonstration library is left out`);
  }
  return roots;
}
