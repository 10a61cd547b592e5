// Series rows, the series-state store and the setters of a series' stored choices.
#include "app/review/series_view.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "app/review/member_dto.h"

namespace quendry::review {
namespace {

namespace ce = command_error;

// Returned with SeriesNotFound when a key names no series in the freshly built list.
constexpr std::string_view kSeriesNotFound =
    "no current series has this key — parameters or content changed; refetch the "
    "series view";
constexpr std::string_view kSeriesStateRefused =
    "this series has a member without a stable file id, so no persisted record can prove it "
    "applies to this exact constituted series (fail closed)";

// Builds the same snapshot that list_constituted_series stores, so a stored lead compares equal to
// the member's current snapshot. Gives none when the member has no capture time or no file id.
std::optional<MemberSnapshot> snapshot_of(const SnapshotSource& source, const ReviewMember& m) {
  if (!m.captured_ns) return std::nullopt;
  SnapshotIdentity id = source(m);
  if (!id.file_id) return std::nullopt;
  return MemberSnapshot{std::move(*id.file_id), m.size_bytes, id.mtime_ns, *m.captured_ns};
}

// Linear scan that returns the first match; the pointer stays valid only while list lives.
const ConstitutedSeries* find_series(const std::vector<ConstitutedSeries>& list,
                                     std::string_view key) {
  for (const ConstitutedSeries& s : list)
    if (s.series_key == key) return &s;
  return nullptr;
}

// Builds a fresh record from the current series and parameters. complete is set to true because
// both callers reject incomplete series first. collapsed and lead keep their defaults for the
// caller to carry over.
SeriesStateRecord new_record(const ConstitutedSeries& s, const SeriesParams& params,
                             std::string_view pipeline_id, uint64_t now_unix) {
  SeriesStateRecord r;
  r.series_key = s.series_key;
  r.pipeline_id = std::string(pipeline_id);
  r.algo_version = std::string(kSeriesAlgoVersion);
  r.raw_jpeg_mode = std::string(kRawJpegMode);
  r.window_ns = params.window_ns;
  r.min_size = params.min_size;
  r.member_snapshots = s.member_snapshots;
  r.complete = true;
  r.updated_at_unix = now_unix;
  return r;
}

}  // namespace

// Returns the first record with the key; upsert_series_state keeps at most one per key.
const SeriesStateRecord* find_series_state(const SeriesStateStore& store, std::string_view key) {
  for (const SeriesStateRecord& r : store.records)
    if (r.series_key == key) return &r;
  return nullptr;
}

// Replacing a record moves it to the end, so the store's order follows the latest write per key.
void upsert_series_state(SeriesStateStore& store, SeriesStateRecord record) {
  std::erase_if(store.records,
                [&](const SeriesStateRecord& r) { return r.series_key == record.series_key; });
  store.records.push_back(std::move(record));
}

// E.g. a window of 500,000,000 ns becomes 1 s, 700 s becomes 600 s, and 2^63 reads as negative
// when signed, so it becomes 1 s. A min_size of 0 becomes 2 and 12 becomes 10.
SeriesParams clamp_series_params(uint64_t window_ns, uint32_t min_size) {
  constexpr uint64_t kMinWindow = 1'000'000'000;
  constexpr uint64_t kMaxWindow = 600'000'000'000;
  SeriesParams p;
  p.window_ns = static_cast<int64_t>(window_ns) <= static_cast<int64_t>(kMinWindow)
                    ? kMinWindow
                    : std::min(window_ns, kMaxWindow);
  p.min_size = std::min<uint32_t>(std::max<uint32_t>(min_size, 2), 10);
  return p;
}

std::vector<SeriesMemberDto> series_member_rows(const ConstitutedSeries& series,
                                                const GroupRow& group, const FolderRoleTable& roles,
                                                int64_t lead_captured_ns) {
  std::vector<SeriesMemberDto> rows;
  rows.reserve(series.members.size());
  // Offsets are measured from the lead and are negative for members captured before it: lead at
  // 2.000 s and member at 1.500 s give −500 ms.
  for (size_t index : series.members) {
    const ReviewMember& m = group.members[index];
    const int64_t captured = *m.captured_ns;  // run members always carry a capture time
    rows.push_back(
        SeriesMemberDto{member_dto_of(m, member_folder_role(roles, group.group_id, index)),
                        captured, delta_ms(captured, lead_captured_ns)});
  }
  return rows;
}

std::vector<SeriesDto> series_rows(const std::vector<ConstitutedSeries>& series,
                                   const std::vector<GroupRow>& groups,
                                   const FolderRoleTable& roles,
                                   const std::vector<SeriesStateRecord>& records,
                                   const SnapshotSource& source) {
  std::vector<SeriesDto> rows;
  rows.reserve(series.size());
  for (const ConstitutedSeries& s : series) {
    // The group is found by using group_id as an index, so each group's id must equal its position
    // in groups.
    const GroupRow& group = groups[s.group_id];
    // The default lead is the run's first, and so earliest, member.
    size_t lead = s.members.front();
    bool collapsed = false;
    // Stored choices apply only to a complete series that has a complete record with the same key;
    // the first such record is used.
    if (s.complete) {
      const SeriesStateRecord* record = nullptr;
      for (const SeriesStateRecord& r : records)
        if (r.series_key == s.series_key && r.complete) {
          record = &r;
          break;
        }
      if (record != nullptr) {
        collapsed = record->collapsed;
        if (record->lead) {
          for (size_t index : s.members) {
            // The stored lead is matched by snapshot. If no current member matches it, the first
            // member stays the lead.
            if (snapshot_of(source, group.members[index]) == record->lead) {
              lead = index;
              break;
            }
          }
        }
      }
    }
    const ReviewMember& lead_member = group.members[lead];
    rows.push_back(SeriesDto{s.series_key, s.group_id, lead_member.item_id, collapsed,
                             s.raw_jpeg_excluded,
                             series_member_rows(s, group, roles, *lead_member.captured_ns)});
  }
  return rows;
}

SeriesListDto list_series_impl(const std::vector<GroupRow>& groups, const FolderRoleTable& roles,
                               const SeriesStateStore& store, const SeriesParams& params,
                               std::string_view pipeline_id, const SnapshotSource& source) {
  const auto series = list_constituted_series(groups, params, pipeline_id, source);
  // These views point into the keys of series, which outlives the set.
  std::unordered_set<std::string_view> keys;
  for (const ConstitutedSeries& s : series) keys.insert(s.series_key);
  uint64_t stale = 0;
  // Counts records whose key matches no current series, e.g. after new parameters or changed files
  // gave the series different keys.
  for (const SeriesStateRecord& r : store.records)
    if (!keys.contains(r.series_key)) ++stale;
  SeriesListDto dto;
  dto.algo_version = std::string(kSeriesAlgoVersion);
  // A window above the int64 maximum is reported as that maximum.
  dto.window_ns = params.window_ns > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                      ? std::numeric_limits<int64_t>::max()
                      : static_cast<int64_t>(params.window_ns);
  dto.min_size = params.min_size;
  dto.raw_jpeg_mode = std::string(kRawJpegMode);
  dto.series = series_rows(series, groups, roles, store.records, source);
  dto.stale_records = stale;
  return dto;
}

Result<void, CommandError> set_series_collapsed_impl(
    const std::vector<GroupRow>& groups, SeriesStateStore& store, const SeriesParams& params,
    std::string_view pipeline_id, const SnapshotSource& source, std::string_view series_key,
    bool collapsed, uint64_t now_unix) {
  // The series are rebuilt from the current groups, so a key taken from an older listing fails
  // with SeriesNotFound.
  const auto series = list_constituted_series(groups, params, pipeline_id, source);
  const ConstitutedSeries* s = find_series(series, series_key);
  if (s == nullptr)
    return err(ce::SeriesNotFound{std::string(series_key), std::string(kSeriesNotFound)});
  if (!s->complete)
    return err(ce::SeriesStateRefused{std::string(series_key), std::string(kSeriesStateRefused)});
  SeriesStateRecord record = new_record(*s, params, pipeline_id, now_unix);
  // Keeps the lead already stored for this key, if any; only the collapsed flag changes.
  if (const SeriesStateRecord* old = find_series_state(store, series_key)) record.lead = old->lead;
  record.collapsed = collapsed;
  upsert_series_state(store, std::move(record));
  return {};
}

Result<void, CommandError> set_series_lead_impl(const std::vector<GroupRow>& groups,
                                                SeriesStateStore& store, const SeriesParams& params,
                                                std::string_view pipeline_id,
                                                const SnapshotSource& source,
                                                std::string_view series_key, uint64_t item_id,
                                                uint64_t now_unix) {
  const auto series = list_constituted_series(groups, params, pipeline_id, source);
  const ConstitutedSeries* s = find_series(series, series_key);
  if (s == nullptr)
    return err(ce::SeriesNotFound{std::string(series_key), std::string(kSeriesNotFound)});
  const GroupRow& group = groups[s->group_id];
  const auto it = std::find_if(s->members.begin(), s->members.end(),
                               [&](size_t i) { return group.members[i].item_id == item_id; });
  // The item must belong to this series; this is checked before completeness, so ItemNotFound
  // comes before a refusal.
  if (it == s->members.end()) return err(ce::ItemNotFound{s->group_id, item_id});
  auto lead = snapshot_of(source, group.members[*it]);
  // Refused when the chosen member has no snapshot or the series is incomplete; either way, no
  // stored record could match this exact series.
  if (!lead || !s->complete)
    return err(ce::SeriesStateRefused{std::string(series_key), std::string(kSeriesStateRefused)});
  SeriesStateRecord record = new_record(*s, params, pipeline_id, now_unix);
  // Keeps the stored collapsed flag, so setting the lead does not expand a collapsed series.
  if (const SeriesStateRecord* old = find_series_state(store, series_key))
    record.collapsed = old->collapsed;
  record.lead = std::move(lead);
  upsert_series_state(store, std::move(record));
  return {};
}

}  // namespace quendry::review
