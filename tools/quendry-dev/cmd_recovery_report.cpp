// `quendry-dev recovery-report LIBRARY`: the recovery report of a library's journal, or its
// command error.
#include <cstdio>

#include "app/plan/recovery_report.h"
#include "app/records/json_write.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_recovery_report(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quendry-dev recovery-report LIBRARY\n");
    return 2;
  }
  auto report = plan::build_recovery_report(args[0]);
  if (!report) {
    std::printf("%s\n", json_dump(Json{{"error", command_error_json(report.error())}}).c_str());
    return 1;
  }
  std::printf("%s\n", reply_text(*report).c_str());
  return 0;
}

Registrar recovery_report_cmd{{"recovery-report", "LIBRARY", run_recovery_report}};

}  // namespace
}  // namespace quendry::dev
