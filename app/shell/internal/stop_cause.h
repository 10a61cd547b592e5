// Why the page's process may have ended, where it can be seen: a disk holding the web view's
// cache or data, or the settings, that is full or nearly so (a graphics driver or the web view
// writing there fails, and the process dies of it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendry::shell {

// Below this much free space a disk counts as nearly full.
inline constexpr std::uint64_t kNearlyFullBytes = 64ull << 20;

struct FolderSpace {
  std::string folder;
  std::optional<std::uint64_t> available_bytes;  // none: the space could not be read
};

struct StopCause {
  std::string folder;
  std::uint64_t available_bytes = 0;
  bool operator==(const StopCause&) const = default;
};

// The first folder, in the order given, whose disk has less than kNearlyFullBytes free.
std::optional<StopCause> likely_stop_cause(const std::vector<FolderSpace>& folders);

// The space free to this user on the disk of each folder (of its nearest existing parent when
// the folder is not made yet).
std::vector<FolderSpace> measure_folders(const std::vector<std::string>& folders);

// "The disk holding … is full." or "… is nearly full (… free)."
std::string stop_cause_text(const StopCause& cause);

}  // namespace quendry::shell
