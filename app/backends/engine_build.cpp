// Building the engine's review state from the comparison's groups.
#include "app/backends/engine_build.h"

#include <utility>
#include <vector>

#include "app/records/review_records.h"
#include "crates/platform/file_id.h"

namespace quendry::backends {
namespace {

using review::GroupRow;
using review::ReviewMember;

// A recorded size is signed; the pipeline carries it in 64 unsigned bits, so a value that reads
// as negative is one the file system never meant and is listed as 0.
uint64_t listed_size(uint64_t recorded) {
  return static_cast<int64_t>(recorded) < 0 ? 0 : recorded;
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
    edge.rotation = std::to_string(uint32_t{e.rotation} * 90);
    if (edge.hamming > max_hamming) max_hamming = edge.hamming;
    similar = similar || edge.tier == PerceptualTier::LooksSimilar;
    g.edges.push_back(std::move(edge));
  }
  g.max_hamming = max_hamming;
  g.perceptual_tier = similar ? PerceptualTier::LooksSimilar : PerceptualTier::LooksIdentical;
  g.contract_tier = ContractTier::Similar;
  return g;
}

}  // namespace

std::shared_ptr<EngineBackend> build_engine_backend(const pipeline::MatchOutcome& outcome,
                                                    review::DismissalStore dismissals) {
  EngineState state;
  state.groups.reserve(outcome.groups.size());
  size_t member_total = 0;
  for (const auto& g : outcome.groups) member_total += g.members.size();
  state.identity_map.reserve(member_total);

  uint64_t next_item = 1;
  for (size_t gi = 0; gi < outcome.groups.size(); ++gi) {
    const pipeline::GroupRecord& record = outcome.groups[gi];
    state.groups.push_back(group_of(record, gi, next_item));
    for (const pipeline::MemberRecord& m : record.members)
      state.identity_map.emplace(
          next_item++, review::MemberIdentity{m.path, m.file_id, m.size_bytes, m.mtime_ns});
  }

  // A stored dismissal applies only to a group whose every member has a fingerprint.
  std::vector<std::optional<review::FingerprintList>> lists;
  lists.reserve(state.groups.size());
  std::vector<std::optional<review::MemberFingerprint>> members;
  for (const GroupRow& g : state.groups) {
    members.clear();
    for (const ReviewMember& m : g.members)
      members.push_back(review::member_fingerprint_of(state.identity_map, m));
    lists.push_back(review::group_fingerprints(members));
  }
  review::apply_dismissals(state.groups, lists, dismissals.records, outcome.pipeline_id);
  state.folder_table = review::build_folder_table(state.groups);

  EngineScanInfo info{outcome.scan_id, outcome.incarnation, outcome.pipeline_id, outcome.epoch,
                      outcome.skipped_invalid};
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
