// The audit report: built from three separate back-end calls, rendered in one pass.
#include "app/commands/report_export.h"

#include <fmt/format.h>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "app/commands/internal/command_call.h"
#include "app/commands/internal/library_commands.h"
#include "app/plan/plan_digest.h"
#include "app/records/json_write.h"
#include "app/records/library_records.h"
#include "engine/platform/json_text.h"
#include "engine/platform/utf8.h"

namespace quendry::commands {
namespace {

// The refusal text sent when export finds no selected library; the format argument and the current
// review are checked before this.
constexpr std::string_view kSelectBeforeExporting = "select a library before exporting a report";
// The column names follow the order in which render_report_csv writes each row's fields. A column
// added to one must be added to the other, or the rows and the header disagree.
constexpr std::string_view kCsvHeader =
    "group_id,tier,decision,removal_path,size,survivor_path,survivor_reason\n";

// Wraps the value in double quotes and doubles each double quote inside it, so say "hi" becomes
// "say ""hi""". Commas, CR and LF stay as they are inside the quotes.
void append_quoted(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Quotes only when the value holds a comma, a double quote, CR or LF. For example, a,b becomes
// "a,b" while a b is written plain, so every row keeps its seven columns.
void append_field(std::string& out, std::string_view value) {
  if (value.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += value;
  } else {
    append_quoted(out, value);
  }
}

// A value stays plain text, commas included, unless it could end its line early or be taken for
// a quoted value: then it is quoted like a row field.
void append_preamble(std::string& out, std::string_view key, std::string_view value) {
  out += "# ";
  out += key;
  out += ": ";
  // For example, a library root holding a line feed followed by "# plan_status: executable" is
  // written as one quoted value on the root's own line, so it cannot add a preamble line of its
  // own.
  if (value.find_first_of("\n\r") != std::string_view::npos || value.starts_with('"')) {
    append_quoted(out, value);
  } else {
    out += value;
  }
  out += '\n';
}

// Formats the number in decimal and passes it through the text overload. Digits never meet the
// quoting test, so numbers are always written plain.
void append_preamble(std::string& out, std::string_view key, std::uint64_t value) {
  append_preamble(out, key, std::string_view(fmt::format("{}", value)));
}

// Used for the std::int64_t values (generated_at_unix, epoch). Passed to the unsigned overload,
// they would be converted, and -1 would print as 18446744073709551615.
void append_preamble_signed(std::string& out, std::string_view key, std::int64_t value) {
  append_preamble(out, key, std::string_view(fmt::format("{}", value)));
}

// The keys are inserted in the same order as the CSV preamble's review_identity lines.
OrderedJson identity_json(const ReportIdentityDto& v) {
  OrderedJson j = OrderedJson::object();
  j["scan_id"] = v.scan_id;
  j["epoch"] = v.epoch;
  j["incarnation"] = v.incarnation;
  j["pipeline_id"] = v.pipeline_id;
  j["review_revision"] = v.review_revision;
  j["role_revision"] = v.role_revision;
  return j;
}

// An absent plan_digest or skipped ledger becomes JSON null, matching the literal "null" the CSV
// preamble writes for them. plan_scope is written by its wire name, as in the CSV.
OrderedJson report_json(const ReportDto& v) {
  OrderedJson j = OrderedJson::object();
  j["generated_at_unix"] = v.generated_at_unix;
  j["app_version"] = v.app_version;
  j["library_root"] = v.library_root;
  j["plan_digest"] = v.plan_digest ? OrderedJson(*v.plan_digest) : OrderedJson(nullptr);
  j["plan_status"] = v.plan_status;
  j["plan_scope"] = std::string(wire_name(v.plan_scope));
  j["skipped"] = v.skipped ? OrderedJson(*v.skipped) : OrderedJson(nullptr);
  j["review_identity"] = identity_json(v.review_identity);
  j["accounting"] = OrderedJson(v.accounting);
  j["banner"] = v.banner;
  return j;
}

// One row as a member of the pretty "rows" list, four spaces in.
void append_row_json(std::string& out, const ReportRowDto& v) {
  // The indentation copies the pretty dump: the rows list at two spaces, each object at four, and
  // its members at six. The spliced text therefore reads as json_dump would have written it. size
  // is a bare number; every text field goes through append_json_string.
  out += "    {\n      \"group_id\": ";
  append_json_string(out, v.group_id);
  out += ",\n      \"tier\": ";
  append_json_string(out, v.tier);
  out += ",\n      \"decision\": ";
  append_json_string(out, v.decision);
  out += ",\n      \"removal_path\": ";
  append_json_string(out, v.removal_path);
  fmt::format_to(std::back_inserter(out), ",\n      \"size\": {}", v.size);
  out += ",\n      \"survivor_path\": ";
  append_json_string(out, v.survivor_path);
  out += ",\n      \"survivor_reason\": ";
  append_json_string(out, v.survivor_reason);
  out += "\n    }";
}

ReportIdentityDto identity_of(const backends::ReviewIdentity& identity) {
  // epoch is cast to the std::int64_t field of ReportIdentityDto, which is why the CSV writes it
  // with append_preamble_signed.
  return ReportIdentityDto{identity.scan_id,         static_cast<std::int64_t>(identity.epoch),
                           identity.incarnation,     identity.pipeline_id,
                           identity.review_revision, identity.role_revision};
}

}  // namespace

ReportRowDto build_report_row(const mutate::PlanGroup& group, const mutate::PlanRemoval& removal) {
  // Each id, path and reason passes through utf8_lossy so both renderings stay valid UTF-8.
  // decision is "human" when the removal was decided by the person and "auto" otherwise.
  return ReportRowDto{utf8_lossy(group.group_id),
                      std::string(mutate::plan_tier_text(group.tier)),
                      removal.decided_by_human ? "human" : "auto",
                      utf8_lossy(removal.path),
                      removal.size_bytes,
                      utf8_lossy(group.survivor.path),
                      utf8_lossy(group.survivor_reason)};
}

CommandResult<AuditReport> build_audit_report(const backends::ReviewBackend& review,
                                              const std::string& library_root,
                                              std::int64_t generated_at_unix) {
  // Identity, accounting and banner are filled before the plan is asked for, so a refused or empty
  // plan still yields a report carrying them.
  AuditReport out;
  ReportDto& report = out.report;
  report.generated_at_unix = generated_at_unix;
  report.app_version = kAppVersion;
  report.library_root = utf8_lossy(library_root);
  report.banner = std::string(kReportBanner);
  report.review_identity = identity_of(review.review_identity());
  report.accounting = review.report_accounting();
  auto subset = review.build_executable_subset();
  // A PlanRefused error is reported, not failed: its message becomes plan_status, the scope is
  // FullReview, and plan_digest, skipped and rows stay empty. Any other error is returned, and
  // export_report_command refuses with it.
  if (!subset) {
    const auto* refused = subset.error().get_if<command_error::PlanRefused>();
    if (refused == nullptr) return err(std::move(subset).error());
    report.plan_status = utf8_lossy(refused->message);
    report.plan_scope = PlanScope::FullReview;
    return out;
  }
  backends::ExecutableSubset& plan = *subset;
  // No group survived. The status names the ledger's group count; for example, 3 skipped groups
  // gives "all 3 marked group(s) were skipped". No digest and no rows are produced.
  if (plan.groups.empty()) {
    report.plan_status = fmt::format(
        "nothing is executable: all {} marked group(s) were skipped; see the skipped ledger",
        plan.ledger.groups);
    report.plan_scope = PlanScope::ExecutableSubset;
    report.skipped = std::move(plan.ledger);
    return out;
  }
  report.plan_digest = plan::plan_digest(plan.groups);
  report.plan_status = "executable";
  // ExecutableSubset when the ledger skipped at least one group. For example, 5 marked with 2
  // skipped gives ExecutableSubset; 0 skipped gives FullReview.
  report.plan_scope = plan.ledger.groups != 0 ? PlanScope::ExecutableSubset : PlanScope::FullReview;
  report.skipped = std::move(plan.ledger);
  // Flattened group by group, one row per removal. A group with three removals yields three rows
  // that share group_id, tier and survivor.
  for (const mutate::PlanGroup& group : plan.groups) {
    for (const mutate::PlanRemoval& removal : group.removals)
      out.rows.push_back(build_report_row(group, removal));
  }
  return out;
}

std::string render_report_csv(const AuditReport& audit) {
  const ReportDto& r = audit.report;
  std::string out;
  // A capacity guess only (about 2 KiB of preamble plus 160 bytes per row); longer text still
  // grows the string.
  out.reserve(2048 + audit.rows.size() * 160);
  append_preamble_signed(out, "generated_at_unix", r.generated_at_unix);
  append_preamble(out, "app_version", std::string_view(r.app_version));
  append_preamble(out, "library_root", std::string_view(r.library_root));
  append_preamble(out, "plan_digest", std::string_view(r.plan_digest ? *r.plan_digest : "null"));
  append_preamble(out, "plan_status", std::string_view(r.plan_status));
  append_preamble(out, "plan_scope", wire_name(r.plan_scope));
  // An absent ledger is one "skipped: null" line. A present ledger becomes skipped.* lines,
  // including one per SkipReason in enum_values order with its count, zeros included.
  if (!r.skipped) {
    append_preamble(out, "skipped", std::string_view("null"));
  } else {
    const SkipLedgerDto& s = *r.skipped;
    append_preamble(out, "skipped.groups", s.groups);
    append_preamble(out, "skipped.files", s.files);
    append_preamble(out, "skipped.bytes", s.bytes);
    append_preamble(out, "skipped.included_groups", s.included_groups);
    append_preamble(out, "skipped.marked_groups_total", s.marked_groups_total);
    for (SkipReason reason : enum_values<SkipReason>())
      append_preamble(out, "skipped." + std::string(wire_name(reason)),
                      s.per_reason.count_of(reason));
  }
  const ReportIdentityDto& id = r.review_identity;
  append_preamble(out, "review_identity.scan_id", std::string_view(id.scan_id));
  append_preamble_signed(out, "review_identity.epoch", id.epoch);
  append_preamble(out, "review_identity.incarnation", std::string_view(id.incarnation));
  append_preamble(out, "review_identity.pipeline_id", std::string_view(id.pipeline_id));
  append_preamble(out, "review_identity.review_revision", id.review_revision);
  append_preamble(out, "review_identity.role_revision", id.role_revision);
  const ReportAccounting& a = r.accounting;
  // The accounting lines follow this list's fixed order; a ReportAccounting field not listed here
  // is absent from the CSV.
  for (const auto& [key, value] : std::initializer_list<std::pair<std::string_view, std::uint64_t>>{
           {"accounting.reclaimable_bytes", a.reclaimable_bytes},
           {"accounting.reclaimable_files", a.reclaimable_files},
           {"accounting.needs_verification_bytes", a.needs_verification_bytes},
           {"accounting.needs_verification_files", a.needs_verification_files},
           {"accounting.dismissed_bytes", a.dismissed_bytes},
           {"accounting.dismissed_groups", a.dismissed_groups},
           {"accounting.protected_bytes", a.protected_bytes},
           {"accounting.protected_files", a.protected_files},
           {"accounting.skipped_invalid", a.skipped_invalid},
           {"accounting.plan_ineligible_groups", a.plan_ineligible_groups}}) {
    append_preamble(out, key, value);
  }
  append_preamble(out, "banner", std::string_view(r.banner));
  // The header follows the banner. Every line before it starts with "# ", because no preamble
  // value can break its line.
  out += kCsvHeader;
  for (const ReportRowDto& row : audit.rows) {
    append_field(out, row.group_id);
    out += ',';
    append_field(out, row.tier);
    out += ',';
    append_field(out, row.decision);
    out += ',';
    append_field(out, row.removal_path);
    out += ',';
    // The size is a bare decimal number and is never quoted.
    fmt::format_to(std::back_inserter(out), "{}", row.size);
    out += ',';
    append_field(out, row.survivor_path);
    out += ',';
    append_field(out, row.survivor_reason);
    out += '\n';
  }
  return out;
}

std::string render_report_json(const AuditReport& audit) {
  // The report object through json_dump; the rows, the bulk of the text, streamed in the same
  // layout into the list it leaves empty.
  OrderedJson j = OrderedJson::object();
  j["report"] = report_json(audit.report);
  j["rows"] = OrderedJson::array();
  // With rows empty, the pretty dump ends in "rows": []\n} with no final line feed. That text is
  // returned as it is when there are no rows.
  std::string out = json_dump(j, JsonStyle::Pretty);
  if (audit.rows.empty()) return out;
  constexpr std::string_view kEmptyRows = "[]\n}";
  // Cutting the last four characters leaves the text ending at "rows": , so the list can be
  // written in its place. This relies on "rows" being the last key and on an empty array being
  // dumped as [].
  out.resize(out.size() - kEmptyRows.size());
  out.reserve(out.size() + audit.rows.size() * 400);
  out += "[\n";
  for (std::size_t i = 0; i < audit.rows.size(); ++i) {
    if (i != 0) out += ",\n";
    append_row_json(out, audit.rows[i]);
  }
  // Closes the list at two spaces and then the outer object, with no final line feed, as the dump
  // ends.
  out += "\n  ]\n}";
  return out;
}

Answer export_report_command(CommandContext& ctx, const Args& args) {
  // The format argument is read first, then the review, then the selected root; each failure
  // answers on its own.
  QUENDRY_ARG(format, args.report_format("format"));
  QUENDRY_REVIEW(review, ctx);
  const auto root = ctx.state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforeExporting)});
  auto audit = build_audit_report(*review, *root, unix_seconds_now());
  if (!audit) return refuse(audit.error());
  const std::string text =
      format == ReportFormat::Csv ? render_report_csv(*audit) : render_report_json(*audit);
  // Either rendering is sent as one JSON string reply, so the page receives the CSV or JSON report
  // as text to save.
  return Answer{AnswerKind::Json, json_dump(Json(text))};
}

}  // namespace quendry::commands
