// format_bytes: unit boundaries and rounding.
import { describe, expect, it } from "vitest";
import { format_bytes } from "./format_bytes";

describe("format_bytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024.0 KB"],
    [1048576, "1.0 MB"],
  ])("%d bytes -> %s", (bytes, text) => {
    expect(format_bytes(bytes)).toBe(text);
  });
});
