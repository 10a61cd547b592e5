// Writing a scan's outcomes: queued on the ScanPhase, written in batches of the phase's batch
// size (one transaction each, which first re-checks the phase's lease), progress checkpoint
// rows, and the two ways a scan phase ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/cache/cache_error.h"
#include "engine/cache/file_outcome.h"
#include "engine/cache/phase.h"
#include "engine/platform/result.h"

namespace quendry::cache {

// Queues one outcome; writes the batch once `batch_size` outcomes are pending.
Result<void, CacheError> queue_outcome(ScanPhase& phase, FileOutcome outcome);

// Writes whatever is pending (nothing at all when nothing is). After a failure the outcomes
// that were pending are gone.
Result<void, CacheError> flush_batch(ScanPhase& phase);

// Writes the pending outcomes and replaces the scan's checkpoint row in one transaction, even
// when nothing is pending.
Result<void, CacheError> commit_with_checkpoint(ScanPhase& phase, uint64_t seq,
                                                std::string_view payload);

// Writes what is pending, then records the completion and empties the write-ahead log. Close
// every CacheReader of this cache first: a reader with an open read would hold the truncating
// checkpoint for the whole busy timeout. The phase ends in every case.
Result<void, CacheError> complete_scan(ScanPhase phase);

// Writes what is pending and ends the phase without a completion record (a cancelled scan).
Result<void, CacheError> finish_scan_without_completion(ScanPhase phase);

}  // namespace quendry::cache
