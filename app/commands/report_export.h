// The audit report: what the current review is, its accounting, and the plan that would be
// executable now, one row per file it would remove; rendered as CSV or pretty JSON. Evidence for
// the user only: building it stores no plan and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/backends/review_backend.h"
#include "app/records/command_error.h"
#include "app/records/plan_records.h"
#include "app/records/review_records.h"
#include "app/records/wire_enums.h"
#include "engine/mutate/removal/plan.h"

namespace quendry::commands {

inline constexpr std::string_view kReportBanner =
    "Quendry Photo Cleaner report \xE2\x80\x94 audit evidence only. This file cannot be imported "
    "or replayed; execution always requires in-app confirmation of the engine's own stored plan.";

struct ReportIdentityDto {
  std::string scan_id;
  std::int64_t epoch = 0;
  std::string incarnation;
  std::string pipeline_id;
  std::uint64_t review_revision = 0;
  std::uint64_t role_revision = 0;
  bool operator==(const ReportIdentityDto&) const = default;
};

struct ReportDto {
  std::int64_t generated_at_unix = 0;
  std::string app_version;
  std::string library_root;
  std::optional<std::string> plan_digest;  // none when no group is executable
  std::string plan_status;
  PlanScope plan_scope = PlanScope::FullReview;
  std::optional<SkipLedgerDto> skipped;  // none when the plan builder refused
  ReportIdentityDto review_identity;
  ReportAccounting accounting;
  std::string banner;
  bool operator==(const ReportDto&) const = default;
};

// One removal of the executable plan. `group_id` is the plan group's id text.
struct ReportRowDto {
  std::string group_id;
  std::string tier;
  std::string decision;  // "human" or "auto"
  std::string removal_path;
  std::uint64_t size = 0;
  std::string survivor_path;
  std::string survivor_reason;
  bool operator==(const ReportRowDto&) const = default;
};

struct AuditReport {
  ReportDto report;
  std::vector<ReportRowDto> rows;  // group by group in plan order, removals in their order
};

// The row of one removal of `group`; paths as display text (invalid UTF-8 replaced).
ReportRowDto build_report_row(const mutate::PlanGroup& group, const mutate::PlanRemoval& removal);

// Asks `review` for its identity, its accounting and its executable subset, one call after the
// other. A refusal of the plan builder goes into the report; any other failure is the answer.
CommandResult<AuditReport> build_audit_report(const backends::ReviewBackend& review,
                                              const std::string& library_root,
                                              std::int64_t generated_at_unix);

// "# key: value" preamble lines, the header line, one line per row; every line ends with a line
// feed. A row field is quoted when it holds a comma, a double quote, CR or LF; a preamble value
// only when it holds CR or LF or begins with a double quote, so that no folder or file name can
// forge a preamble line.
std::string render_report_csv(const AuditReport& report);

// {"report": ..., "rows": [...]} with two-space indentation, no final line feed.
std::string render_report_json(const AuditReport& report);

}  // namespace quendry::commands
