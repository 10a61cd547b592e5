// The developer tool's stand-ins for a machine that reads volumes fewer ways, and for a kernel
// that gives freed mount ids again.
#include "tools/quendry-dev/volume_sources.h"

#include <linux/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/reused_mount_ids.h"
#include "engine/platform/volume_id.h"

namespace quendry::dev {
namespace {

// _IOR encodes sizeof this struct (17 bytes) into the request, so changing its fields changes
// which request is intercepted.
struct FsUuid2 {
  uint8_t len;
  uint8_t uuid[16];
};
constexpr unsigned long kFsIocGetFsUuid = _IOR(0x15, 0, FsUuid2);

// Fails only the fs-UUID request, setting errno to ENOTTY and returning -1. Every other request
// goes to the real table.
int ioctl_without_fs_uuid(int fd, unsigned long request, void* arg) {
  if (request == kFsIocGetFsUuid) {
    errno = ENOTTY;
    return -1;
  }
  return sys::real_table().ioctl(fd, request, arg);
}

}  // namespace

std::optional<std::string> apply_volume_sources_setting() {
  const char* value = std::getenv("QUENDRY_DEV_VOLUME_SOURCES");
  if (value == nullptr) return std::nullopt;
  // Every source starts off, and only the named ones are turned on. An empty value therefore turns
  // all of them off.
  VolumeIdSources sources{false, false, false, false, false};
  const std::string text(value);
  // Only "none" turns on device_number. A list such as "udev,fsid" leaves it false, and a leading
  // comma yields an empty item, which is refused.
  if (text == "none") {
    sources.device_number = true;
  } else {
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
      if (item == "ioctl") {
        sources.fs_uuid_ioctl = true;
      } else if (item == "udev") {
        sources.udev = true;
      } else if (item == "blkid") {
        sources.blkid = true;
      } else if (item == "fsid") {
        sources.fsid = true;
      } else {
        return "QUENDRY_DEV_VOLUME_SOURCES: \"" + item +
               "\" is none of ioctl, udev, blkid, fsid (or the whole value none)";
      }
    }
  }
  // The ioctl is hidden whenever "ioctl" is not listed, including for "none".
  if (!sources.fs_uuid_ioctl) {
    // Copies the current table so every entry except ioctl keeps its present function.
    sys::Table table = sys::table();
    table.ioctl = ioctl_without_fs_uuid;
    // Kept for the life of the process.
    static std::unique_ptr<sys::ScopedTable> seam;
    seam = std::make_unique<sys::ScopedTable>(table);
  }
  restrict_volume_id_sources(sources);
  return std::nullopt;
}

std::optional<std::string> apply_mount_ids_setting() {
  const char* value = std::getenv("QUENDRY_DEV_MOUNT_IDS");
  if (value == nullptr) return std::nullopt;
  // Only the exact value "reused" is accepted; any other value, empty included, is refused.
  if (std::string(value) != "reused")
    return "QUENDRY_DEV_MOUNT_IDS: \"" + std::string(value) + "\" is not reused";
  // Kept for the life of the process.
  static std::unique_ptr<sys::ScopedTable> seam;
  // Reads sys::table() at this call, which comes after main has applied the volume sources
  // setting.
  seam = std::make_unique<sys::ScopedTable>(testing::without_unique_mount_ids(sys::table()));
  return std::nullopt;
}

}  // namespace quendry::dev
