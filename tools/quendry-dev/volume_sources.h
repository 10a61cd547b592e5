// QUENDRY_DEV_VOLUME_SOURCES: the sources this run may name volumes from, for the tests of a
// volume read one way and then another. A comma-separated list of "ioctl", "udev", "blkid" and
// "fsid" (a volume none of them names has no lasting name), or "none" (every volume named by its
// device number, as the last release named them).
// Without the ioctl, the kernel's fs-uuid call fails in our own system-call table, as on a kernel
// that lacks it. Unset: every source.
#pragma once

#include <optional>
#include <string>

namespace quendry::dev {

// Applies the variable for the rest of the process; the refusal's text when its value is not a
// list of sources.
std::optional<std::string> apply_volume_sources_setting();

// QUENDRY_DEV_MOUNT_IDS=reused: the kernel gives a freed mount id to the next mount, as kernels
// before 6.8 (Debian 12's among them) do: statx answers no unique mount id, in our own
// system-call table. Unset: as the kernel answers. Applied for the rest of the process; the
// refusal's text for any other value.
std::optional<std::string> apply_mount_ids_setting();

}  // namespace quendry::dev
