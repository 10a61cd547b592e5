// The first two steps from a library folder to a review: the library's fingerprint cache file,
// and the scan and comparison that produce its duplicate groups.
#pragma once

#include <cstdint>
#include <string>

#include "engine/pipeline/compare.h"
#include "engine/pipeline/scan_config.h"
#include "engine/platform/result.h"

namespace quendry::backends {

// <data folder>/caches/<first 32 hex digits of SHA-256 of the root's stable file id, or of its
// canonical path without one>.db. Creates the caches folder (and missing parents). Fails with
// "cannot stat library root {}: {}" or "cannot create cache dir {}: {}".
Result<std::string, std::string> fingerprint_cache_path(const std::string& data_folder,
                                                        const std::string& library_root);

// Why run_scan_and_match produced no groups: the scan was cancelled, or a step failed.
struct ScanStopped {
  bool cancelled = false;
  std::string message;  // the failure's text; empty when cancelled
};

// The scan of one library root into its cache, then the comparison without rotations on a pool
// of `pool_size` threads that lives only for this call. A cache not made yet under its name starts
// as a copy of the one an earlier version kept for the same folder. A cancelled scan never reaches
// the comparison. The token and the counters are shared with the caller, who may read the counters
// while this runs.
Result<pipeline::MatchOutcome, ScanStopped> run_scan_and_match(
    std::string cache_path, const std::string& library_root, const std::string& scan_id,
    uint64_t pool_size, const CancelToken& cancel, const pipeline::ScanProgress& progress);

}  // namespace quendry::backends
