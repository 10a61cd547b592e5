// Building the engine's review state from the comparison's groups.
#include "app/backends/engine_build.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/records/review_records.h"
#include "app/review/store/dismissal_file.h"
#include "engine/platform/file_id.h"

namespace quendry::backends {
namespace {

using review::GroupRow;
using review::ReviewMember;

// A recorded size is signed; the pipeline carries it in 64 unsigned bits, so a value that reads
// as negative is one the file system never meant and is listed as 0.
uint64_t listed_size(uint64_t recorded) {
  return static_cast<int64_t>(recorded) < 0 ? 0 : recorded;
}

// The rotation in degrees, in decimal: quarter turns 0 to 3 from a table, any other value
// formatted.
std::string rotation_text(uint32_t quarter_turns) {
  static constexpr std::string_view kDegrees[] = {"0", "90", "180", "270"};
  if (quarter_turns < 4) return std::string(kDegrees[quarter_turns]);
  return std::to_string(quarter_turns * 90);
}

ReviewMember member_of(const pipeline::MemberRecord& record, uint64_t item_id) {
  ReviewMember m;
  m.item_id = item_id;
  m.path = record.path;
  m.size_bytes = listed_size(record.size_bytes);
  m.mtime = record.mtime_ns / 1'000'000'000;  // C++ division truncates toward zero
  m.captured_ns = record.captured_ns;
  m.width = record.width;
  m.height = record.height;
  m.has_file_id = record.file_id.has_value();
  return m;
}

GroupRow group_of(const pipeline::GroupRecord& record, uint64_t group_id, uint64_t first_item) {
  GroupRow g;
  g.group_id = group_id;
  g.members.reserve(record.members.size());
  for (size_t i = 0; i < record.members.size(); ++i)
    g.members.push_back(member_of(record.members[i], first_item + i));
  g.edges.reserve(record.edges.size());
  uint16_t max_hamming = 0;
  bool similar = false;
  for (const pipeline::PairMatch& e : record.edges) {
    review::ReviewEdge edge;
    edge.a_item_id = first_item + e.a;
    edge.b_item_id = first_item + e.b;
    edge.hamming = clamp_hamming(e.hamming);
    edge.tier = e.match_class == pipeline::MatchClass::Similar ? PerceptualTier::LooksSimilar
                                                               : PerceptualTier::LooksIdentical;
    edge.rotation = rotation_text(e.rotation);
    if (edge.hamming > max_hamming) max_hamming = edge.hamming;
    similar = similar || edge.tier == PerceptualTier::LooksSimilar;
    g.edges.push_back(std::move(edge));
  }
  g.max_hamming = max_hamming;
  g.perceptual_tier = similar ? PerceptualTier::LooksSimilar : PerceptualTier::LooksIdentical;
  g.contract_tier = ContractTier::Similar;
  return g;
}

// The group's sorted fingerprints when every member has a stable id: the identity the scan
// recorded (file id, modification time in nanoseconds) with the size as the review lists it.
std::optional<review::FingerprintList> fingerprints_of(const pipeline::GroupRecord& record,
                                                       const GroupRow& group) {
  review::FingerprintList list;
  list.reserve(record.members.size());
  for (size_t i = 0; i < record.members.size(); ++i) {
    const pipeline::MemberRecord& m = record.members[i];
    if (!m.file_id) return std::nullopt;
    list.push_back({*m.file_id, group.members[i].size_bytes, m.mtime_ns});
  }
  std::sort(list.begin(), list.end());
  return list;
}

// The stable ids named by the stored records that could dismiss a group of this review: a group
// none of whose members is named cannot match any record, so its list is not built.
std::unordered_set<std::string_view> applicable_ids(const review::DismissalStore& store,
                                                    std::string_view pipeline_id) {
  std::unordered_set<std::string_view> ids;
  for (const review::DismissalRecord& r : store.records) {
    if (!r.complete || r.pipeline_id != pipeline_id) continue;
    for (const review::MemberFingerprint& f : r.member_fingerprints) ids.insert(f.file_id);
  }
  return ids;
}

}  // namespace

std::shared_ptr<EngineBackend> build_engine_backend(const pipeline::MatchOutcome& outcome,
                                                    review::DismissalStore dismissals) {
  EngineState state;
  state.groups.reserve(outcome.groups.size());
  uint64_t next_item = 1;
  for (size_t gi = 0; gi < outcome.groups.size(); ++gi) {
    state.groups.push_back(group_of(outcome.groups[gi], gi, next_item));
    next_item += outcome.groups[gi].members.size();
  }

  // One pass of its own, so that the map's entries lie together in memory.
  state.identity_map.reserve(next_item - 1);
  uint64_t item = 1;
  for (const pipeline::GroupRecord& record : outcome.groups)
    for (const pipeline::MemberRecord& m : record.members)
      state.identity_map.emplace(
          item++, review::MemberIdentity{m.path, m.file_id, m.size_bytes, m.mtime_ns});

  // The last release's records of this library, found among its files as they are now.
  if (dismissals.kept_by_device_number) {
    std::vector<review::MemberFingerprint> files;
    files.reserve(state.identity_map.size());
    for (const auto& [item_id, m] : state.identity_map)
      if (m.file_id) files.push_back({*m.file_id, m.size_bytes, m.mtime_ns});
    review::adopt_device_number_dismissals(dismissals, files);
  }

  if (const auto named = applicable_ids(dismissals, outcome.pipeline_id); !named.empty()) {
    std::vector<std::optional<review::FingerprintList>> lists(state.groups.size());
    for (size_t gi = 0; gi < state.groups.size(); ++gi) {
      const auto& members = outcome.groups[gi].members;
      if (members.empty() || !members[0].file_id || !named.contains(*members[0].file_id)) continue;
      lists[gi] = fingerprints_of(outcome.groups[gi], state.groups[gi]);
    }
    review::apply_dismissals(state.groups, lists, dismissals.records, outcome.pipeline_id);
  }
  state.folder_table = review::build_folder_table(state.groups);

  EngineScanInfo info{outcome.scan_id, outcome.incarnation,     outcome.pipeline_id,
                      outcome.epoch,   outcome.skipped_invalid, outcome.unreadable_folders};
  return std::make_shared<EngineBackend>(std::move(info), std::move(state), std::move(dismissals));
}

Result<void, OsError> bind_library_root(const EngineBackend& engine,
                                        const std::string& library_root) {
  auto canonical = canonical_path(library_root);
  if (!canonical.ok()) return err(canonical.error());
  engine.bind_root(std::move(canonical).value());
  return {};
}

}  // namespace quendry::backends
