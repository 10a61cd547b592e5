// The payloads of the four events the native side sends: scan progress and end, warm-up progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendry {

struct ScanProgressDto {
  std::string phase;  // "scan" while photos are walked and decoded, "compare" once comparing
  std::uint64_t scanned = 0;
  std::uint64_t total = 0;
  bool operator==(const ScanProgressDto&) const = default;
};

struct ScanCompleteDto {
  std::uint64_t groups = 0;
  std::uint64_t files_considered = 0;
  std::uint64_t skipped_invalid = 0;
  std::uint64_t dismissed = 0;
  std::uint64_t stale_dismissals = 0;
  std::uint64_t unreadable_folders = 0;              // folders the scan could not read
  std::vector<std::string> unreadable_folder_paths;  // the first of them, in walk order
  std::uint64_t dismissed_before_rescan = 0;         // as the dismissal summary counts them
  std::vector<std::uint64_t> dismissed_before_rescan_group_ids = {};  // and names them
  bool operator==(const ScanCompleteDto&) const = default;
};

struct ScanFailedDto {
  std::string message;
  bool operator==(const ScanFailedDto&) const = default;
};

struct ThumbsWarmedDto {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const ThumbsWarmedDto&) const = default;
};

}  // namespace quendry
