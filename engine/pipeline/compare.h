// The comparison: candidate pairs of one scan epoch's fingerprints, the pair test, grouping by
// union-find and the materialised groups handed to the review builder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/rows.h"
#include "engine/pipeline/pipeline_error.h"
#include "engine/pipeline/scan_config.h"
#include "engine/platform/result.h"

namespace quendry::pipeline {

using PackedFingerprints = cache::FpRotations;  // rotation 0..3 bits, 16 bytes each
using ColourSig = cache::ColorSig;

// The per-file columns of one epoch as the cache loads them (ascending path), all n long.
using SetColumns = cache::EpochRows;

struct SetOrigin {
  std::string scan_id;
  std::string incarnation;
  std::string pipeline_id;
  uint64_t epoch = 0;
};

// One comparison session, read-only once loaded. Its identity is a process-unique serial
// (never an address, which the allocator reuses); a moved-from set takes a fresh one.
class ComparisonSet {
 public:
  // `phase` keeps the cache's compare phase open until the set goes away (null in tests).
  ComparisonSet(SetColumns columns, SetOrigin origin, std::shared_ptr<void> phase = nullptr);
  ComparisonSet(const ComparisonSet&) = delete;
  ComparisonSet& operator=(const ComparisonSet&) = delete;
  ComparisonSet(ComparisonSet&& o) noexcept;
  ComparisonSet& operator=(ComparisonSet&& o) noexcept;
  ~ComparisonSet() = default;

  uint64_t session() const { return session_; }
  size_t size() const { return cols_.paths.size(); }
  const SetColumns& columns() const { return cols_; }
  const SetOrigin& origin() const { return origin_; }

 private:
  uint64_t session_;
  SetColumns cols_;
  SetOrigin origin_;
  std::shared_ptr<void> phase_;
};

enum class MatchClass : uint8_t { Identical = 0, Similar = 1 };

struct CandidatePair {
  uint64_t i = 0;
  uint64_t j = 0;
  uint32_t distance = 0;
  uint8_t rotation = 0;
  bool operator==(const CandidatePair&) const = default;
};

struct PairMatch {
  uint64_t a = 0;
  uint64_t b = 0;
  uint32_t hamming = 0;
  uint8_t max_colour_diff = 0;
  uint8_t rotation = 0;
  MatchClass match_class = MatchClass::Identical;
  bool operator==(const PairMatch&) const = default;
};
static_assert(sizeof(PairMatch) == 24);

struct MatchList {
  std::vector<PairMatch> matches;  // candidate order
  uint64_t session = 0;            // the set that produced it
};

struct IndexGroup {
  std::vector<uint64_t> members;  // ascending set indices; the first is the root
  std::vector<PairMatch> edges;   // MatchList order
};

struct MemberRecord {
  std::string path;
  std::optional<std::string> file_id;
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  std::optional<uint32_t> width;
  std::optional<uint32_t> height;
  std::optional<int64_t> captured_ns;
};

struct GroupRecord {
  std::vector<MemberRecord> members;
  std::vector<PairMatch> edges;  // a and b are positions in `members`
};

struct MatchOutcome {
  std::string scan_id;
  std::string incarnation;
  std::string pipeline_id;
  std::vector<GroupRecord> groups;
  uint64_t epoch = 0;
  uint64_t skipped_invalid = 0;
  UnreadableFolders unreadable_folders;  // of the scan behind the comparison
};

// The allowed rotations of the second file of a pair.
std::span<const uint8_t> allowed_rotations(bool allow_rotations);

// The candidate search. `included` lists, ascending, the set indices that take part (files that
// can never match are left out); the result is in ascending (i, j) order.
class CandidateFinder {
 public:
  virtual ~CandidateFinder() = default;
  virtual std::vector<CandidatePair> find_candidate_pairs(
      std::span<const PackedFingerprints> fingerprints, std::span<const uint64_t> included,
      uint32_t threshold, bool allow_rotations) = 0;
};

inline constexpr uint32_t kCandidateThreshold = 16;

// The colour signature as seen after turning its image r quarter turns clockwise.
ColourSig rotate_colour_sig(const ColourSig& sig, uint8_t r);

std::optional<PairMatch> compare_pair_best_rotation(const ComparisonSet& set,
                                                    const CandidatePair& candidate,
                                                    bool allow_rotations);

// Opens the cache's compare phase for a completed, uncancelled scan and loads its epoch.
Result<ComparisonSet, PipelineError> load_comparison_set(const ScanOutcome& outcome);

MatchList find_matches(const ComparisonSet& set, CandidateFinder& finder, bool allow_rotations);

Result<std::vector<IndexGroup>, PipelineError> group_matches(const ComparisonSet& set,
                                                             const MatchList& list);

Result<MatchOutcome, PipelineError> materialize_groups(const ComparisonSet& set,
                                                       const std::vector<IndexGroup>& groups);

}  // namespace quendry::pipeline
