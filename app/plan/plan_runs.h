// What happens to a plan after its gate: the last checks before a removal run, the run itself,
// and a copy run under the library's run lease and journal; with their reports for the page.
#pragma once

#include <string>
#include <vector>

#include "app/backends/review_backend.h"
#include "app/plan/pending_plan.h"
#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "engine/mutate/copy/copy.h"
#include "engine/mutate/mutate_error.h"
#include "engine/mutate/removal/plan.h"
#include "engine/mutate/removal/runner.h"
#include "engine/platform/fault_points.h"
#include "engine/platform/result.h"

namespace quendry::plan {

// The library folder joined with the journal's anchor name.
std::string journal_anchor_of(const std::string& library_root);

// Before a removal run, in order: the review is bound to a folder, the plan's folder still
// resolves to that same folder, every removal lies inside it, its volume has a usable trash, and
// a name that lasts across mounts (library_memory.h).
// Answers the bound folder, which the run is started with.
CommandResult<std::string> check_execution_target(const backends::ReviewBackend& backend,
                                                  const PlanForRun& plan);

// The removal run over the system trash, with no cancel; `points` is called at the run's named
// points (the empty hook but for a test's seam).
Result<mutate::RunReport, mutate::MutateError> execute_plan_blocking(
    const std::vector<mutate::PlanGroup>& groups, const std::string& anchor,
    const std::string& library_root, const std::string& run_id, const PointHook& points = {});

// The files a copy run copies: every removal of every group, in plan order. Survivors never.
std::vector<mutate::ReviewedFile> copy_sources_of(const std::vector<mutate::PlanGroup>& groups);

// Copies under the library's run lease and journal; without either it says so on standard
// error and copies unjournaled. The journal is closed before the lease is released.
Result<mutate::CopyReport, mutate::DestinationError> copy_plan_blocking(
    const std::string& library_root, const std::vector<mutate::ReviewedFile>& sources,
    const std::string& destination, const PointHook& point = {});

RunReportDto run_report_for_page(const mutate::RunReport& report);
// `destination` is echoed exactly as the page sent it.
CopyReportDto copy_report_for_page(const mutate::CopyReport& report, std::string destination);

}  // namespace quendry::plan
