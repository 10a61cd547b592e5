// The demo library: a review of 50,000 duplicate groups generated from a fixed seed, identical on
// every build, with made-up paths under "/mock-library" that are texts, never files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/review/dismiss.h"
#include "app/review/model.h"

namespace quendry::backends {

inline constexpr uint64_t kDemoSeed = 0xD3D0F0A620260813ull;
inline constexpr uint64_t kDemoGroupCount = 50'000;
inline constexpr std::string_view kDemoPipelineId = "mock-pipeline-v1";
inline constexpr std::string_view kDemoRootPrefix = "mock://";

inline constexpr std::string_view kDemoKeeperReason =
    "auto: byte-verified duplicate class; kept largest file";
// Followed by the keeper's item id and ")".
inline constexpr std::string_view kDemoRemoveReasonPrefix =
    "auto: byte-equal to kept member (item_id ";

// Whether a library root names a demo library.
constexpr bool is_demo_root(std::string_view root) {
  return root.substr(0, kDemoRootPrefix.size()) == kDemoRootPrefix;
}

// The generated groups, group ids 0.., item ids 1.. in generation order. The order of the random
// draws is part of the content: changing it changes every demo library (and orphans the
// dismissals users stored for it).
std::vector<review::GroupRow> generate_demo_groups();

// Per group, its members' sorted demo fingerprints (none when a member has no stable id).
std::vector<std::optional<review::FingerprintList>> demo_fingerprint_lists(
    const std::vector<review::GroupRow>& groups);
std::optional<review::FingerprintList> demo_group_fingerprints(const review::GroupRow& group);

// The same lists, computed only for the groups a record could name and none for the rest: a demo
// file id names an item id and every item belongs to exactly one group, so a record can match no
// group but the one holding the item of its first fingerprint. Re-applying `records` over these
// lists dismisses exactly the groups it would over the full ones.
std::vector<std::optional<review::FingerprintList>> demo_fingerprint_lists_for(
    const std::vector<review::GroupRow>& groups,
    const std::vector<review::DismissalRecord>& records);

}  // namespace quendry::backends
