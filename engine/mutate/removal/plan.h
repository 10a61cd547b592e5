// Removal plan records: what stays, what goes, each file exactly as it was reviewed; and the
// crash-point callable that journaled operations call around their writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mutate/crash_points.h"

namespace quendry::mutate {

// How strongly a group's members were shown to be copies of each other. The order is part of
// the contract (plan digests and refusals rely on it).
enum class PlanTier : uint8_t { verified = 0, high = 1, similar = 2 };

// "verified", "high" or "similar": the text of the plan digest and the journal's `tier` column.
std::string_view plan_tier_text(PlanTier tier);

// A file as the user reviewed it.
struct ReviewedFile {
  std::string path;
  std::string file_id;       // the stable file id "<volume>:<inode>" (file_id.h)
  std::string content_hash;  // SHA-256, 64 lower-case hex digits
  uint64_t size_bytes = 0;
  uint64_t mtime_ns = 0;  // since 1970; earlier times are 0
};

// One file the plan moves to the trash. `decided_by_human` is false when promotion's automatic
// pre-mark chose it ("auto" in reports), true when a person did, by hand or through a
// keep-preference rule they applied ("human").
struct PlanRemoval {
  std::string path;
  std::string file_id;
  std::string content_hash;
  uint64_t size_bytes = 0;
  uint64_t mtime_ns = 0;
  bool decided_by_human = false;

  ReviewedFile reviewed() const { return {path, file_id, content_hash, size_bytes, mtime_ns}; }
};

struct PlanGroup {
  std::string group_id;
  ReviewedFile survivor;
  std::string survivor_reason;
  std::vector<PlanRemoval> removals;
  PlanTier tier = PlanTier::verified;
};

}  // namespace quendry::mutate
