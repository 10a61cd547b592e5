// `quendry-dev run-plan LIBRARY [--crash-at POINT[:N]]`: runs the plan on standard input (see
// plan_json.h) through the removal runner and the real trash, as the execute command does, and
// prints one JSON line per outcome, then the counts. --crash-at (or QUENDRY_CRASH_AT) kills the
// process with SIGKILL at the Nth call of a named point: the runner's crash points and the trash
// call's own steps.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/runner.h"
#include "engine/mutate/removal/trash_call.h"
#include "engine/platform/file_id.h"
#include "tools/quendry-dev/crash_point.h"
#include "tools/quendry-dev/json_fields.h"
#include "tools/quendry-dev/plan_json.h"
#include "tools/quendry-dev/run_options.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

using namespace quendry::mutate;

int run_plan(const std::vector<std::string>& args) {
  if (args.empty()) return fail("usage: run-plan LIBRARY [--crash-at POINT[:N]] < plan.json");
  const std::string library = args[0];
  Json input = Json::parse(read_stdin(), nullptr, /*allow_exceptions=*/false);
  if (input.is_discarded()) return fail("the plan on stdin is not JSON");
  // Read whole before anything is touched: a refused plan moves nothing and journals nothing.
  auto plan = plan_from(input);
  if (!plan) return fail(plan.error());

  auto killer = killer_at(crash_at_from(args));
  PointHook hook(killer);
  TrashBackend backend([killer](const std::string& path) {
    return trash_with_safety_link(path, [&](std::string_view p) { killer(p); });
  });
  auto run_id =
      optional_field(input, "run_id", "run-" + std::to_string(now_ns_since_epoch()), "the plan");
  if (!run_id) return fail(run_id.error());
  auto report = run_removal_plan(*plan, anchor_of(library), library, *run_id, new_cancel_token(),
                                 hook, backend);
  if (!report) return fail(report.error().text());
  for (const RunOutcome& o : report->outcomes)
    std::printf("%s\n", json_dump(OrderedJson{{"kind", run_outcome_kind_text(o.kind)},
                                              {"detail", o.detail},
                                              {"group_id", o.group_id},
                                              {"path", o.path}})
                            .c_str());
  std::printf("%s\n", json_dump(OrderedJson{{"trashed", report->trashed},
                                            {"skipped", report->skipped},
                                            {"failed", report->failed},
                                            {"cancelled", report->cancelled}})
                          .c_str());
  std::fflush(stdout);
  return 0;
}

Registrar run_plan_cmd{{"run-plan", "LIBRARY [--crash-at POINT[:N]] < plan.json", run_plan}};

}  // namespace
}  // namespace quendry::dev
