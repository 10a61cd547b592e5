// Small review fixtures for the review model's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/review/model.h"

namespace quendry::review::testing {

inline constexpr int64_t kSec = 1'000'000'000;

inline ReviewMember member(uint64_t item_id, std::string path,
                           std::optional<int64_t> captured_ns = std::nullopt,
                           uint64_t size_bytes = 1000) {
  ReviewMember m;
  m.item_id = item_id;
  m.path = std::move(path);
  m.size_bytes = size_bytes;
  m.mtime = 1'700'000'000;
  m.captured_ns = captured_ns;
  m.has_file_id = true;
  return m;
}

inline GroupRow group(uint64_t group_id, std::vector<ReviewMember> members) {
  GroupRow g;
  g.group_id = group_id;
  g.members = std::move(members);
  return g;
}

// A group of frames "/lib/f<i>.jpg" with item ids first_id.. at the given capture seconds.
inline GroupRow burst(uint64_t group_id, uint64_t first_id, const std::vector<int64_t>& seconds) {
  std::vector<ReviewMember> ms;
  for (size_t i = 0; i < seconds.size(); ++i) {
    const uint64_t id = first_id + i;
    ms.push_back(member(id, "/lib/f" + std::to_string(id) + ".jpg", seconds[i] * kSec));
  }
  return group(group_id, std::move(ms));
}

}  // namespace quendry::review::testing
