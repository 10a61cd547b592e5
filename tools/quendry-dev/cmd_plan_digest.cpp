// `quendry-dev plan-digest`: the digest of a plan read as JSON from standard input.
#include <cstdio>

#include "app/plan/plan_digest.h"
#include "tools/quendry-dev/plan_json.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_plan_digest(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: quendry-dev plan-digest < plan.json\n");
    return 2;
  }
  Json j = Json::parse(read_stdin(), nullptr, false);
  auto plan = plan_from(j);
  if (!plan) {
    std::printf("%s\n", json_dump(Json{{"error", plan.error()}}).c_str());
    return 1;
  }
  std::printf("%s\n", json_dump(Json{{"digest", plan::plan_digest(*plan)}}).c_str());
  return 0;
}

Registrar plan_digest_cmd{{"plan-digest", "< plan.json", run_plan_digest}};

}  // namespace
}  // namespace quendry::dev
