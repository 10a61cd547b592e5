// Dismissal records, their JSON text, dismissing and undismissing groups, re-application and
// the summary. The file that holds the records is the store module's.
#include "app/review/dismiss.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>

#include "app/review/internal/fingerprint_hash.h"
#include "app/review/marks.h"
#include "app/review/member_dto.h"
#include "app/review/series.h"
#include "engine/platform/json_text.h"

namespace quendry::review {
namespace {

namespace ce = command_error;

// The key order sets the field positions: read_record takes the array form in this order and maps
// object keys to the same slots, and serialize_dismissals writes the keys in this order too.
constexpr const char* kKeys[] = {"member_fingerprints", "pipeline_id", "promoted", "complete",
                                 "dismissed_at_unix"};

// Only unsigned JSON numbers are accepted, so negative values and fractions fail rather than being
// converted.
bool read_u64(const Json& v, uint64_t& out) {
  if (!v.is_number_unsigned()) return false;
  out = v.get<uint64_t>();
  return true;
}

// Non-negative values parse as unsigned, so each must fit int64 (for example 9223372036854775808
// fails). Negative integers take the signed branch, and fractions fail both tests.
bool read_i64(const Json& v, int64_t& out) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return true;
}

// Each entry must be the three-element array [file_id, size_bytes, mtime_ns]. Sorting lets
// equality with the sorted lists from group_fingerprints ignore the order the file stored them in.
bool read_fingerprints(const Json& v, FingerprintList& out) {
  if (!v.is_array()) return false;
  for (const Json& f : v) {
    if (!f.is_array() || f.size() != 3 || !f[0].is_string()) return false;
    MemberFingerprint fp;
    fp.file_id = f[0].get<std::string>();
    if (!read_u64(f[1], fp.size_bytes) || !read_i64(f[2], fp.mtime_ns)) return false;
    out.push_back(std::move(fp));
  }
  std::sort(out.begin(), out.end());
  return true;
}

// The five values in file order, from the object form (each key exactly once, others ignored)
// or the array form.
bool read_record(const Json& v, DismissalRecord& out) {
  // The pointers refer into v, so they are valid only while v is; a missing key fails the whole
  // record.
  const Json* values[5] = {};
  if (v.is_object()) {
    for (size_t i = 0; i < 5; ++i) {
      auto it = v.find(kKeys[i]);
      if (it == v.end()) return false;
      // find sees one value per key; the duplicate-key check in parse_dismissals has already
      // rejected files where a key repeats.
      values[i] = &*it;
    }
  } else if (v.is_array() && v.size() == 5) {
    for (size_t i = 0; i < 5; ++i) values[i] = &v[i];
  } else {
    return false;
  }
  if (!read_fingerprints(*values[0], out.member_fingerprints)) return false;
  if (!values[1]->is_string() || !values[2]->is_boolean() || !values[3]->is_boolean()) return false;
  out.pipeline_id = values[1]->get<std::string>();
  out.promoted = values[2]->get<bool>();
  out.complete = values[3]->get<bool>();
  return read_u64(*values[4], out.dismissed_at_unix);
}

// The complete records of one pipeline, indexed by (promoted, fingerprint list): the first
// record in store order for each key.
class RecordIndex {
 public:
  // Incomplete records and other pipelines' records are skipped. try_emplace keeps the earliest
  // record for each key. Keys point into records, so the index holds only while that vector is
  // unchanged.
  RecordIndex(const std::vector<DismissalRecord>& records, std::string_view pipeline_id) {
    for (size_t i = 0; i < records.size(); ++i) {
      const DismissalRecord& r = records[i];
      if (!r.complete || r.pipeline_id != pipeline_id) continue;
      by_list_[r.promoted ? 1 : 0].try_emplace(&r.member_fingerprints, i);
    }
  }
  // Returns the position in records of the first complete record in this pipeline for the given
  // promotion state and list.
  std::optional<size_t> find(bool promoted, const FingerprintList& list) const {
    const auto& map = by_list_[promoted ? 1 : 0];
    auto it = map.find(&list);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }

 private:
  // Slot 0 holds records made while unpromoted, slot 1 those made while promoted.
  std::unordered_map<const FingerprintList*, size_t, ListHash, ListEqual> by_list_[2];
};

}  // namespace

// One malformed record rejects the whole text (nullopt), never a partial list.
std::optional<std::vector<DismissalRecord>> parse_dismissals(std::string_view text) {
  // Duplicate keys are invisible after parsing (the last one wins), so they are caught here.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  // A stack holds one key set per open object, so nested objects check their keys separately;
  // returning true keeps every parsed value.
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value instead of throwing.
  const Json doc = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate || !doc.is_array()) return std::nullopt;
  std::vector<DismissalRecord> records;
  records.reserve(doc.size());
  for (const Json& v : doc) {
    DismissalRecord r;
    if (!read_record(v, r)) return std::nullopt;
    records.push_back(std::move(r));
  }
  return records;
}

// OrderedJson keeps insertion order, so every record is written with its keys in kKeys order.
std::string serialize_dismissals(const std::vector<DismissalRecord>& records) {
  OrderedJson list = OrderedJson::array();
  for (const DismissalRecord& r : records) {
    OrderedJson fps = OrderedJson::array();
    for (const MemberFingerprint& f : r.member_fingerprints)
      fps.push_back(OrderedJson::array({f.file_id, f.size_bytes, f.mtime_ns}));
    OrderedJson rec = OrderedJson::object();
    rec["member_fingerprints"] = std::move(fps);
    rec["pipeline_id"] = r.pipeline_id;
    rec["promoted"] = r.promoted;
    rec["complete"] = r.complete;
    rec["dismissed_at_unix"] = r.dismissed_at_unix;
    list.push_back(std::move(rec));
  }
  return json_dump(list, JsonStyle::Pretty);
}

// A member with no identity entry or no file_id gets nullopt; size comes from the member, mtime
// from the identity table.
std::optional<MemberFingerprint> member_fingerprint_of(const MemberIdentityTable& identities,
                                                       const ReviewMember& member) {
  auto it = identities.find(member.item_id);
  if (it == identities.end() || !it->second.file_id) return std::nullopt;
  return MemberFingerprint{*it->second.file_id, member.size_bytes, it->second.mtime_ns};
}

// The file id is built from the item id, and mtime seconds are converted to nanoseconds with
// saturation.
std::optional<MemberFingerprint> demo_fingerprint_of(const ReviewMember& member) {
  if (!member.has_file_id) return std::nullopt;
  return MemberFingerprint{"mock-fid-" + std::to_string(member.item_id), member.size_bytes,
                           seconds_to_ns_saturating(member.mtime)};
}

// All-or-nothing: one member without a fingerprint makes the whole group nullopt, so it can match
// no record.
std::optional<FingerprintList> group_fingerprints(
    const std::vector<std::optional<MemberFingerprint>>& members) {
  FingerprintList list;
  list.reserve(members.size());
  for (const auto& f : members) {
    if (!f) return std::nullopt;
    list.push_back(*f);
  }
  std::sort(list.begin(), list.end());
  return list;
}

// Unlike group_fingerprints, members without a fingerprint are dropped, so the list can be shorter
// than the group.
FingerprintList present_fingerprints(const std::vector<std::optional<MemberFingerprint>>& members) {
  FingerprintList list;
  for (const auto& f : members)
    if (f) list.push_back(*f);
  std::sort(list.begin(), list.end());
  return list;
}

// lists runs parallel to groups, and only the shorter length is visited. A group is dismissed only
// by a complete record of this pipeline made in the same promotion state. Marks are cleared here,
// but pinned is left as it is.
void apply_dismissals(std::vector<GroupRow>& groups,
                      const std::vector<std::optional<FingerprintList>>& lists,
                      const std::vector<DismissalRecord>& records, std::string_view pipeline_id) {
  const RecordIndex index(records, pipeline_id);
  for (size_t i = 0; i < groups.size() && i < lists.size(); ++i) {
    if (!lists[i] || !index.find(groups[i].promoted, *lists[i])) continue;
    groups[i].dismissed = true;
    for (ReviewMember& m : groups[i].members) clear_member_mark(m);
  }
}

// Dismissing twice returns changed=false and adds no record. The record is complete only when
// every member has a fingerprint; for example, 2 fingerprints for 3 members give complete=false,
// which RecordIndex never re-applies.
Result<DismissalEdit, CommandError> dismiss_group_in(
    std::vector<GroupRow>& groups, uint64_t group_index, const FingerprintList& fingerprints,
    std::string_view pipeline_id, std::vector<DismissalRecord>& records,
    const FolderRoleTable& roles, uint64_t now_unix) {
  GroupRow* g = find_group(groups, group_index);
  if (g == nullptr) return err(ce::GroupNotFound{group_index});
  if (g->dismissed) return DismissalEdit{group_detail_of(roles, *g), false};
  for (ReviewMember& m : g->members) {
    clear_member_mark(m);
    m.pinned = false;
  }
  g->dismissed = true;
  records.push_back(DismissalRecord{fingerprints, std::string(pipeline_id), g->promoted,
                                    fingerprints.size() == g->members.size(), now_unix});
  return DismissalEdit{group_detail_of(roles, *g), true};
}

Result<DismissalEdit, CommandError> undismiss_group_in(std::vector<GroupRow>& groups,
                                                       uint64_t group_index,
                                                       const FingerprintList& fingerprints,
                                                       std::string_view pipeline_id,
                                                       std::vector<DismissalRecord>& records,
                                                       const FolderRoleTable& roles) {
  // Fails only for an unknown index; a group that is not dismissed returns changed=false.
  GroupRow* g = find_group(groups, group_index);
  if (g == nullptr) return err(ce::GroupNotFound{group_index});
  if (!g->dismissed) return DismissalEdit{group_detail_of(roles, *g), false};
  g->dismissed = false;
  // The records of these files made in the other promotion state go too: one made after
  // verifying would otherwise name the group as dismissed-and-back at every later scan, and one
  // made before would dismiss it again at the next, though the person brought it back on purpose.
  std::erase_if(records, [&](const DismissalRecord& r) {
    return r.pipeline_id == pipeline_id && r.member_fingerprints == fingerprints;
  });
  return DismissalEdit{group_detail_of(roles, *g), true};
}

DismissalSummaryDto dismissal_summary_impl(const std::vector<GroupRow>& groups,
                                           const std::vector<std::optional<FingerprintList>>& lists,
                                           const std::vector<DismissalRecord>& records,
                                           std::string_view pipeline_id) {
  // active counts the groups dismissed now, whether by re-application or in this session.
  DismissalSummaryDto s;
  for (const GroupRow& g : groups)
    if (g.dismissed) ++s.active;
  // The records (usually far fewer than groups) are indexed; every group probes the index once.
  std::unordered_map<const FingerprintList*, std::vector<size_t>, ListHash, ListEqual> index;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].complete && records[i].pipeline_id == pipeline_id)
      index[&records[i].member_fingerprints].push_back(i);
  // A record that no group of this review names is counted as stale.
  std::vector<bool> named(records.size(), false);
  // With an empty index no group is probed, and every record counts as stale.
  if (!index.empty()) {
    for (size_t i = 0; i < groups.size() && i < lists.size(); ++i) {
      if (!lists[i]) continue;
      auto it = index.find(&*lists[i]);
      if (it == index.end()) continue;
      bool back = false;
      for (size_t r : it->second) {
        // A record made for a verified group names its files whatever this review's promotion:
        // a new review builds every group unverified, so it re-applies to none of them.
        if (records[r].promoted) {
          named[r] = true;
          // A verified group's record names a group that is currently not dismissed, which counts
          // it as dismissed before the rescan.
          back = back || !groups[i].dismissed;
        } else if (!groups[i].promoted) {
          // An unverified record names only unverified groups, matching what apply_dismissals
          // re-applies.
          named[r] = true;
        }
      }
      if (back) {
        ++s.dismissed_before_rescan;
        s.dismissed_before_rescan_group_ids.push_back(groups[i].group_id);
      }
    }
  }
  // Incomplete records and other pipelines' records never enter the index, so they are always
  // stale; for example, 5 records with 3 named gives 2.
  s.stale_records = static_cast<uint64_t>(std::count(named.begin(), named.end(), false));
  return s;
}

}  // namespace quendry::review
