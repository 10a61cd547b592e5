// Burst series: runs of frames inside one group, their identity snapshots and series keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/review/model.h"

namespace quendry::review {

inline constexpr std::string_view kSeriesAlgoVersion = "series-v1";
inline constexpr std::string_view kRawJpegMode = "raw-jpeg-exclude-pair-v1";
inline constexpr std::string_view kSeriesKeyTag = "brevalith-series-key-v1";

// The runs of one group: member indices in capture order, plus how many members were left out
// as parts of a RAW+JPEG pair.
struct SeriesRuns {
  std::vector<std::vector<size_t>> runs;
  uint64_t raw_jpeg_excluded = 0;
};

// The identity of one series frame; compares field by field (file id bytewise first).
struct MemberSnapshot {
  std::string file_id;
  uint64_t size_bytes = 0;
  int64_t mtime_ns = 0;
  int64_t captured_ns = 0;

  auto operator<=>(const MemberSnapshot&) const = default;
  bool operator==(const MemberSnapshot&) const = default;
};

// What a back end knows of a member's file: the stable id (if any) and mtime in nanoseconds.
struct SnapshotIdentity {
  std::optional<std::string> file_id;
  int64_t mtime_ns = 0;
};
using SnapshotSource = std::function<SnapshotIdentity(const ReviewMember&)>;

struct ConstitutedSeries {
  std::string series_key;
  std::vector<size_t> members;                   // the run, in capture order
  std::vector<MemberSnapshot> member_snapshots;  // of the members that have one, sorted
  uint64_t group_id = 0;
  uint64_t raw_jpeg_excluded = 0;  // the group's count on its first series, 0 on the others
  int64_t first_captured_ns = 0;
  bool complete = false;
};

// The stem table of one group: per lower-cased stem, whether a RAW and another extension occur.
struct StemMarks {
  bool raw = false;
  bool other = false;
};
using StemTable = std::unordered_map<std::string, StemMarks>;

// The lower-cased stem and extension of a path's file name (both separators cut the name).
struct NameParts {
  std::optional<std::string> stem;
  std::optional<std::string> extension;
};
NameParts file_name_parts(std::string_view path);
std::optional<std::string> file_extension(std::string_view path);

StemTable build_stem_table(const GroupRow& group);
bool raw_jpeg_paired(const StemTable& stems, std::string_view path);

SeriesRuns form_series_runs(const GroupRow& group, const SeriesParams& params);

// seconds × 10^9, saturating at the signed 64-bit limits.
int64_t seconds_to_ns_saturating(int64_t seconds);

// The engine's snapshot identity: the identity table's entry, or no file id and the member's
// whole-second mtime scaled when the table has none.
SnapshotIdentity member_snapshot_of(const MemberIdentityTable& identities,
                                    const ReviewMember& member);
// The demo library's: "mock-fid-{item_id}" for a member with a stable id.
SnapshotIdentity demo_snapshot_of(const ReviewMember& member);

// "series:" + the first 16 bytes of SHA-256 over the key's byte layout, in lower-case hex.
std::string raw_jpeg_exclude_pair_series_key(std::string_view pipeline_id,
                                             const SeriesParams& params,
                                             const std::vector<MemberSnapshot>& snapshots,
                                             const std::vector<uint64_t>& item_ids);

// Every series of the review, sorted by (first capture time, key).
std::vector<ConstitutedSeries> list_constituted_series(const std::vector<GroupRow>& groups,
                                                       const SeriesParams& params,
                                                       std::string_view pipeline_id,
                                                       const SnapshotSource& source);
std::vector<ConstitutedSeries> list_constituted_series_demo(const std::vector<GroupRow>& groups,
                                                            const SeriesParams& params,
                                                            std::string_view pipeline_id);

// (later − earlier) / 10^6, truncating toward zero, exact for any two signed 64-bit times.
int64_t delta_ms(int64_t later_ns, int64_t earlier_ns);

}  // namespace quendry::review
