// The series view: rows with lead and collapsed state, and the in-memory series-state store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/command_error.h"
#include "app/records/review_records.h"
#include "app/review/folder_roles.h"
#include "app/review/series.h"
#include "engine/platform/result.h"

namespace quendry::review {

// The user's choices for one series. Records live only as long as the back end: there is no
// series-state file, so a rescan or a restart begins with none.
struct SeriesStateRecord {
  std::string series_key;
  std::string pipeline_id;
  std::string algo_version;
  std::string raw_jpeg_mode;
  uint64_t window_ns = 0;
  uint32_t min_size = 0;
  std::vector<MemberSnapshot> member_snapshots;
  bool complete = false;
  bool collapsed = false;
  std::optional<MemberSnapshot> lead;
  uint64_t updated_at_unix = 0;

  bool operator==(const SeriesStateRecord&) const = default;
};

// At most one record per key, in the order written; searched linearly.
struct SeriesStateStore {
  std::vector<SeriesStateRecord> records;
  bool operator==(const SeriesStateStore&) const = default;
};

const SeriesStateRecord* find_series_state(const SeriesStateStore& store, std::string_view key);
// Drops every record with the record's key, then appends it.
void upsert_series_state(SeriesStateStore& store, SeriesStateRecord record);

// The clamp both back ends apply when parameters are set: window 1 s .. 10 min (a value that
// reads as at most 1 s when taken as signed becomes 1 s), min_size 2 .. 10.
SeriesParams clamp_series_params(uint64_t window_ns, uint32_t min_size);

// The members of one series with their offsets from the lead's capture time.
std::vector<SeriesMemberDto> series_member_rows(const ConstitutedSeries& series,
                                                const GroupRow& group, const FolderRoleTable& roles,
                                                int64_t lead_captured_ns);

// One row per series, in list order, with a complete series' stored choices applied.
std::vector<SeriesDto> series_rows(const std::vector<ConstitutedSeries>& series,
                                   const std::vector<GroupRow>& groups,
                                   const FolderRoleTable& roles,
                                   const std::vector<SeriesStateRecord>& records,
                                   const SnapshotSource& source);

// The whole series list: constituted series, their rows, and the records that match none.
SeriesListDto list_series_impl(const std::vector<GroupRow>& groups, const FolderRoleTable& roles,
                               const SeriesStateStore& store, const SeriesParams& params,
                               std::string_view pipeline_id, const SnapshotSource& source);

// Stores the collapsed flag of a complete current series (keeping a stored lead).
Result<void, CommandError> set_series_collapsed_impl(
    const std::vector<GroupRow>& groups, SeriesStateStore& store, const SeriesParams& params,
    std::string_view pipeline_id, const SnapshotSource& source, std::string_view series_key,
    bool collapsed, uint64_t now_unix);

// Stores the lead of a complete current series (keeping a stored collapsed flag).
Result<void, CommandError> set_series_lead_impl(const std::vector<GroupRow>& groups,
                                                SeriesStateStore& store, const SeriesParams& params,
                                                std::string_view pipeline_id,
                                                const SnapshotSource& source,
                                                std::string_view series_key, uint64_t item_id,
                                                uint64_t now_unix);

}  // namespace quendry::review
