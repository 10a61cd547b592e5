// Fails any page test whose fake answered what the native side never does, whether or not the
// test renders into a test container.
import { afterEach } from "vitest";
import { take_shape_faults } from "./fake_bridge";

afterEach(() => {
  const faults = take_shape_faults();
  if (faults.length > 0) {
    throw new Error(`a fake answered what the native side never does:\n${[...new Set(faults)].join("\n")}`);
  }
});
