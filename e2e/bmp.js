// The one BMP writer of the end-to-end tests and the soak: it needs nothing but node, so the
// soak, which runs without the tests' packages, takes it from here too.

/**
 * A 24-bit BMP: its 54-byte header, then `pixels` as they are (rows bottom-up, blue-green-red,
 * each row a multiple of 4 bytes long).
 */
export function bmp24(width, height, pixels) {
  const header = Buffer.alloc(54);
  header.write("BM", 0);
  header.writeUInt32LE(54 + pixels.length, 2);
  header.writeUInt32LE(54, 10);
  header.writeUInt32LE(40, 14);
  header.writeInt32LE(width, 18);
  header.writeInt32LE(height, 22);
  header.writeUInt16LE(1, 26);
  header.writeUInt16LE(24, 28);
  header.writeUInt32LE(pixels.length, 34);
  return Buffer.concat([header, pixels]);
}
