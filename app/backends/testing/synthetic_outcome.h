// Test and benchmark support: comparison outcomes made up in memory, shaped like a scan's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/pipeline/compare.h"

namespace quendry::backends::testing {

inline constexpr char kTestPipeline[] = "test-pipeline/1";

// One member with a stable id "7:<n>", a size and a modification time in nanoseconds.
inline pipeline::MemberRecord synthetic_member(const std::string& path, uint64_t n,
                                               uint64_t size = 1000, int64_t mtime_ns = 0) {
  pipeline::MemberRecord m;
  m.path = path;
  m.file_id = "7:" + std::to_string(n);
  m.size_bytes = size;
  m.mtime_ns = mtime_ns;
  m.width = 64;
  m.height = 48;
  return m;
}

// A chain of identical edges 0-1, 1-2, ... over the group's members.
inline std::vector<pipeline::PairMatch> chain_edges(size_t members, uint32_t hamming = 0) {
  std::vector<pipeline::PairMatch> edges;
  for (size_t i = 1; i < members; ++i) {
    pipeline::PairMatch e;
    e.a = i - 1;
    e.b = i;
    e.hamming = hamming;
    edges.push_back(e);
  }
  return edges;
}

// `groups` groups of `per_group` members each, spread over `folders` folders; every member has
// a stable id and a distinct size and time.
inline pipeline::MatchOutcome synthetic_outcome(size_t groups, size_t per_group,
                                                size_t folders = 100) {
  pipeline::MatchOutcome out;
  out.scan_id = "test-scan";
  out.incarnation = "test-incarnation";
  out.pipeline_id = kTestPipeline;
  out.epoch = 3;
  out.groups.reserve(groups);
  uint64_t n = 0;
  for (size_t g = 0; g < groups; ++g) {
    pipeline::GroupRecord record;
    record.members.reserve(per_group);
    for (size_t k = 0; k < per_group; ++k, ++n) {
      const std::string path =
          "/photos/f" + std::to_string(n % folders) + "/img" + std::to_string(n) + ".jpg";
      record.members.push_back(
          synthetic_member(path, n, 1000 + n % 997, 1'600'000'000'000'000'000 + int64_t(n) * 7919));
    }
    record.edges = chain_edges(per_group);
    out.groups.push_back(std::move(record));
  }
  return out;
}

}  // namespace quendry::backends::testing
