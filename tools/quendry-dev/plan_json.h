// Reading plans and reviewed files from JSON for the developer tool's run and copy commands.
//
//   reviewed file: {"path", "file_id", "content_hash", "size_bytes", "mtime_ns"}
//   plan: {"run_id"?, "groups": [{"group_id", "tier", "survivor": <reviewed file>,
//          "survivor_reason", "removals": [<reviewed file> + "decided_by_human"]}]}
#pragma once

#include <string>
#include <vector>

#include "engine/mutate/removal/plan.h"
#include "engine/platform/json_text.h"
#include "engine/platform/result.h"

namespace quendry::dev {

inline mutate::ReviewedFile reviewed_file_from(const Json& j) {
  mutate::ReviewedFile f;
  f.path = j.value("path", "");
  f.file_id = j.value("file_id", "");
  f.content_hash = j.value("content_hash", "");
  f.size_bytes = j.value("size_bytes", uint64_t{0});
  f.mtime_ns = j.value("mtime_ns", uint64_t{0});
  return f;
}

inline Result<std::vector<mutate::PlanGroup>, std::string> plan_from(const Json& j) {
  if (!j.is_object() || !j.contains("groups") || !j["groups"].is_array())
    return err(std::string("the plan has no groups"));
  std::vector<mutate::PlanGroup> plan;
  for (const Json& g : j["groups"]) {
    if (!g.is_object()) return err(std::string("a group is not an object"));
    mutate::PlanGroup group;
    group.group_id = g.value("group_id", "");
    std::string tier = g.value("tier", "verified");
    group.tier = tier == "similar" ? mutate::PlanTier::similar
                 : tier == "high"  ? mutate::PlanTier::high
                                   : mutate::PlanTier::verified;
    group.survivor = reviewed_file_from(g.value("survivor", Json::object()));
    group.survivor_reason = g.value("survivor_reason", "");
    for (const Json& r : g.value("removals", Json::array())) {
      mutate::ReviewedFile f = reviewed_file_from(r);
      group.removals.push_back(mutate::PlanRemoval{f.path, f.file_id, f.content_hash, f.size_bytes,
                                                   f.mtime_ns, r.value("decided_by_human", true)});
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
