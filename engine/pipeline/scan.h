// The scan run: open the cache and its scan phase, walk the library, look every admitted file
// up, decode the misses on the workers, commit every outcome through one writer thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/cache/cache_error.h"
#include "engine/cache/file_outcome.h"
#include "engine/cache/phase.h"
#include "engine/core/file_identity.h"
#include "engine/pipeline/channel.h"
#include "engine/pipeline/pipeline_error.h"
#include "engine/pipeline/scan_config.h"
#include "engine/platform/result.h"

namespace quendry::pipeline {

// Test seams into a run; production passes none.
struct ScanHooks {
  // Before the cache lookup of each stat'ed file; an error here is treated as the lookup's.
  std::function<std::optional<cache::CacheError>(const core::FileIdentity&)> before_lookup;
  // On the walking thread after the walk has ended, before the workers and writer drain.
  std::function<void()> after_walk;
  // On the writer thread once the writer has ended; `ok` is false when it failed.
  std::function<void(bool ok)> after_writer;
};

Result<ScanOutcome, PipelineError> scan_library(const ScanConfig& config,
                                                const std::string& pipeline_id,
                                                const CancelToken& cancel,
                                                const ScanProgress& progress,
                                                const ScanHooks& hooks = {});

struct WriterTotals {
  uint64_t committed = 0;
  uint64_t committed_batches = 0;
};

// Commits every outcome received, with a progress checkpoint every `checkpoint_interval`
// committed batches and a draining checkpoint at the end; then records the completion, unless
// the token is set or `suppress_completion` is (the walk ended on an error). `after_checkpoint`,
// when set, is called with each progress checkpoint's sequence number once it is committed.
Result<WriterTotals, cache::CacheError> cache_writer_loop(
    cache::ScanPhase phase, Receiver<cache::FileOutcome> outcomes, const ScanProgress& progress,
    const CancelToken& cancel, uint64_t checkpoint_interval,
    const std::atomic<bool>& suppress_completion,
    const std::function<void(uint64_t seq)>& after_checkpoint = {});

}  // namespace quendry::pipeline
