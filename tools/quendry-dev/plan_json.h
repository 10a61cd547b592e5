// Reading plans and reviewed files from JSON for the developer tool's run and copy commands.
//
//   reviewed file: {"path", "file_id", "content_hash", "size_bytes", "mtime_ns"}
//   plan: {"run_id"?, "groups": [{"group_id", "tier", "survivor": <reviewed file>,
//          "survivor_reason", "removals": [<reviewed file> + "decided_by_human"]}]}
//
// A field left out takes its default (empty, 0, "verified", decided by a human); a field of the
// wrong type is an error. A "file_id" of null (what `file-id` prints for a file without a stable
// id) is refused as the review refuses such a member: no plan ever holds one.
#pragma once

#include <string>
#include <vector>

#include "engine/mutate/removal/plan.h"
#include "engine/platform/json_text.h"
#include "engine/platform/result.h"
#include "tools/quendry-dev/json_fields.h"

namespace quendry::dev {

// A reviewed file as the JSON gave it. A null "file_id" says the file has no stable id (its
// volume has no lasting name, or could not be identified): the file can never be shown to be the
// one reviewed, and each caller refuses it in its own words.
struct ReviewedJson {
  mutate::ReviewedFile file;
  bool no_stable_id = false;
};

// `where` names the file in an error ("the survivor of group g1").
inline Result<ReviewedJson, std::string> reviewed_file_from(const Json& j,
                                                            const std::string& where) {
  if (!j.is_object()) return err(where + " is not an object");
  ReviewedJson out;
  mutate::ReviewedFile& f = out.file;
  QUENDRY_TRY_ASSIGN(f.path, optional_field(j, "path", std::string(), where));
  if (const auto id = j.find("file_id"); id != j.end() && id->is_null()) {
    out.no_stable_id = true;
  } else {
    QUENDRY_TRY_ASSIGN(f.file_id, optional_field(j, "file_id", std::string(), where));
  }
  QUENDRY_TRY_ASSIGN(f.content_hash, optional_field(j, "content_hash", std::string(), where));
  QUENDRY_TRY_ASSIGN(f.size_bytes, optional_field(j, "size_bytes", uint64_t{0}, where));
  QUENDRY_TRY_ASSIGN(f.mtime_ns, optional_field(j, "mtime_ns", uint64_t{0}, where));
  return out;
}

// How the review refuses a member without a stable file id, with the member named by its path.
inline std::string no_stable_id_refusal(const std::string& path, const std::string& group_id) {
  return "member " + path + " of group " + group_id +
         " is unverifiable (no stable file id); it can never be part of an execution plan";
}

// The plan's groups; an error for a plan the review could never have made, never an exception.
inline Result<std::vector<mutate::PlanGroup>, std::string> plan_from(const Json& j) {
  if (!j.is_object() || !j.contains("groups") || !j["groups"].is_array())
    return err(std::string("the plan has no groups"));
  std::vector<mutate::PlanGroup> plan;
  size_t index = 0;
  for (const Json& g : j["groups"]) {
    ++index;
    if (!g.is_object()) return err(std::string("a group is not an object"));
    mutate::PlanGroup group;
    QUENDRY_TRY_ASSIGN(group.group_id, optional_field(g, "group_id", std::string(),
                                                      "group " + std::to_string(index)));
    const std::string where = "group " + group.group_id;
    QUENDRY_TRY_ASSIGN(const std::string tier,
                       optional_field(g, "tier", std::string("verified"), where));
    group.tier = tier == "similar" ? mutate::PlanTier::similar
                 : tier == "high"  ? mutate::PlanTier::high
                                   : mutate::PlanTier::verified;
    const auto survivor_json = g.find("survivor");
    QUENDRY_TRY_ASSIGN(
        const ReviewedJson survivor,
        reviewed_file_from(survivor_json == g.end() ? Json::object() : *survivor_json,
                           "the survivor of " + where));
    if (survivor.no_stable_id) return err(no_stable_id_refusal(survivor.file.path, group.group_id));
    group.survivor = survivor.file;
    QUENDRY_TRY_ASSIGN(group.survivor_reason,
                       optional_field(g, "survivor_reason", std::string(), where));
    QUENDRY_TRY_ASSIGN(const Json removals, optional_field(g, "removals", Json::array(), where));
    size_t n = 0;
    for (const Json& r : removals) {
      const std::string removal = "removal " + std::to_string(++n) + " of " + where;
      QUENDRY_TRY_ASSIGN(const ReviewedJson f, reviewed_file_from(r, removal));
      if (f.no_stable_id) return err(no_stable_id_refusal(f.file.path, group.group_id));
      QUENDRY_TRY_ASSIGN(const bool human, optional_field(r, "decided_by_human", true, removal));
      group.removals.push_back(mutate::PlanRemoval{f.file.path, f.file.file_id, f.file.content_hash,
                                                   f.file.size_bytes, f.file.mtime_ns, human});
    }
    plan.push_back(std::move(group));
  }
  return plan;
}

inline OrderedJson reviewed_file_json(const mutate::ReviewedFile& f) {
  return {{"path", f.path},
          {"file_id", f.file_id},
          {"content_hash", f.content_hash},
          {"size_bytes", f.size_bytes},
          {"mtime_ns", f.mtime_ns}};
}

// The plan's groups in the form plan_from reads.
inline OrderedJson plan_json(const std::vector<mutate::PlanGroup>& plan) {
  OrderedJson groups = OrderedJson::array();
  for (const mutate::PlanGroup& g : plan) {
    OrderedJson removals = OrderedJson::array();
    for (const mutate::PlanRemoval& r : g.removals) {
      OrderedJson j = reviewed_file_json(r.reviewed());
      j["decided_by_human"] = r.decided_by_human;
      removals.push_back(std::move(j));
    }
    groups.push_back({{"group_id", g.group_id},
                      {"tier", std::string(mutate::plan_tier_text(g.tier))},
                      {"survivor", reviewed_file_json(g.survivor)},
                      {"survivor_reason", g.survivor_reason},
                      {"removals", std::move(removals)}});
  }
  return groups;
}

inline std::string read_stdin() {
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) text.append(buf, n);
  return text;
}

}  // namespace quendry::dev
