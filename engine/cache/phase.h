// The two phases in which a cache is used. A scan phase is held by one writer for one scan run;
// a compare phase by the comparison of a completed scan. Each holds the holder-file lock and a
// lease row in `meta` for its whole life and gives both up when destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/cache/cache_error.h"
#include "engine/cache/rows.h"
#include "engine/cache/store.h"
#include "engine/platform/result.h"

namespace quendry::cache {

// What a scan run hands on to the comparison: the cache's incarnation and the epoch as they
// were when its scan phase began, and its scan_id.
struct CompletionCapability {
  std::string scan_id;
  int64_t epoch = 0;
  std::string incarnation;
};

// "{incarnation}:{epoch}:{scan_id}", the text of `completed_scan`.
std::string completion_record(const std::string& incarnation, int64_t epoch,
                              const std::string& scan_id);

struct ScanPhaseState;

// Used by one thread at a time; may be moved to the writer thread. Destroying it without
// completion or finishing deletes its own lease row (never another's) and drops pending
// outcomes unwritten.
class ScanPhase {
 public:
  explicit ScanPhase(std::unique_ptr<ScanPhaseState> state);
  ScanPhase(ScanPhase&&) noexcept;
  ScanPhase& operator=(ScanPhase&&) noexcept;
  ~ScanPhase();

  const std::string& scan_id() const;
  const std::string& lease() const;
  const std::string& incarnation() const;
  int64_t epoch() const;
  uint64_t batch_size() const;
  size_t pending_count() const;
  uint64_t committed_batches() const;
  uint32_t batches_since_checkpoint() const;
  const FingerprintCache& cache() const;
  // What the comparison needs once this phase has completed.
  CompletionCapability capability() const;

 private:
  friend struct ScanPhaseAccess;  // the batch writer
  std::unique_ptr<ScanPhaseState> s_;
};

struct ComparePhaseState;

// Destroying it ends the compare phase: its own lease row is deleted and the holder unlocked.
class ComparePhase {
 public:
  explicit ComparePhase(std::unique_ptr<ComparePhaseState> state);
  ComparePhase(ComparePhase&&) noexcept;
  ComparePhase& operator=(ComparePhase&&) noexcept;
  ~ComparePhase();

  const std::string& lease() const;
  const std::string& scan_id() const;
  const std::string& pipeline_id() const;
  const std::string& algo_version() const;
  int64_t epoch() const;

 private:
  std::unique_ptr<ComparePhaseState> s_;
};

struct CompareStart {
  ComparePhase phase;
  EpochRows rows;
};

// Consumes the cache, also on failure; `batch_size` 0 counts as 1.
Result<ScanPhase, CacheError> begin_scan_phase(FingerprintCache cache, uint64_t batch_size,
                                               const std::string& scan_id);

// Accepts the cache only if its completion record is the capability's, then loads the
// capability's epoch. Never creates the database.
Result<CompareStart, CacheError> begin_compare_phase(const std::string& path,
                                                     const std::string& pipeline_id,
                                                     const std::string& algo_version,
                                                     const CompletionCapability& capability);

}  // namespace quendry::cache
