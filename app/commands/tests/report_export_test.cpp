// The audit report: the plan outcomes it reports, its CSV and JSON forms, names that try to
// forge preamble lines, and that exporting leaves a real pending plan confirmable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/commands/dispatcher.h"
#include "app/commands/internal/command_call.h"
#include "app/commands/report_export.h"
#include "app/commands/tests/answer_slot.h"
#include "app/commands/tests/fake_review.h"
#include "app/plan/pending_plan.h"
#include "app/plan/plan_digest.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

using quendry::testing::Scratch;
using testing::FakeReview;

// Discards every event; the dispatcher needs a sink, but no test here reads what it emits.
class NullSink final : public EventSink {
 public:
  void emit(std::string_view, const std::string&) noexcept override {}
};

// Builds one group whose removals get sizes counting up from 100 in order, so two removals give
// 100 and 101; only the survivor's path and reason are set, and each pair's bool becomes
// decided_by_human.
mutate::PlanGroup plan_group(const std::string& id, const std::string& survivor,
                             std::vector<std::pair<std::string, bool>> removals,
                             std::string reason = "kept the oldest copy") {
  mutate::PlanGroup g;
  g.group_id = id;
  g.survivor.path = survivor;
  g.survivor_reason = std::move(reason);
  std::uint64_t size = 100;
  for (auto& [path, human] : removals) {
    mutate::PlanRemoval r;
    r.path = path;
    r.size_bytes = size++;
    r.decided_by_human = human;
    g.removals.push_back(std::move(r));
  }
  return g;
}

// Each skipped pair becomes an entry of 2 files and 2000 bytes, so three skips give 6 files and
// 6000 bytes; the marked total is included plus skipped, so one skip and 2 included give 3.
SkipLedgerDto ledger_of(std::vector<std::pair<std::uint64_t, SkipReason>> skipped,
                        std::uint64_t included) {
  SkipLedgerDto ledger;
  for (auto [group, reason] : skipped) ledger.add({group, reason, 2, 2000});
  ledger.included_groups = included;
  ledger.marked_groups_total = included + skipped.size();
  return ledger;
}

// Reads a CSV report by its own rules: "# key: value" lines, where a value beginning with a
// double quote is quoted (inner quotes doubled) and may span lines; then the header and rows.
struct ReadBack {
  std::vector<std::pair<std::string, std::string>> preamble;
  // Every row is split into its fields, the header included, so a report with no plan rows has one
  // row.
  std::vector<std::vector<std::string>> rows;  // the header first
  // Cleared when a preamble line or row does not end in a line feed, which is how a value that
  // escaped its quoting is caught.
  bool ok = true;
};

// Reads one field starting at `at` and leaves `at` on the character after it. A quoted field runs
// to its closing quote, with doubled quotes read as one, so `"a""b",x` gives a"b and stops on the
// comma. An unquoted field runs to the first stop character.
std::string read_value(const std::string& text, std::size_t& at, const char* stops) {
  std::string value;
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size(); ++at) {
      if (text[at] == '"') {
        if (at + 1 < text.size() && text[at + 1] == '"') {
          value += '"';
          ++at;
        } else {
          ++at;
          break;
        }
      } else {
        value += text[at];
      }
    }
    return value;
  }
  // Without a stop character, find gives npos, the value runs to the end of the text, and `at`
  // becomes npos, which the callers treat as past the end.
  const std::size_t end = text.find_first_of(stops, at);
  value = text.substr(at, end - at);
  at = end;
  return value;
}

ReadBack read_csv(const std::string& text) {
  ReadBack back;
  std::size_t at = 0;
  // Preamble lines are read only while the text starts with "# ", so the first other line, the
  // header, ends the preamble.
  while (at < text.size() && text.compare(at, 2, "# ") == 0) {
    const std::size_t colon = text.find(": ", at);
    const std::string key = text.substr(at + 2, colon - at - 2);
    at = colon + 2;
    std::string value = read_value(text, at, "\n");
    // After the value, the very next character must be the line feed; text left after a closing
    // quote, or a quote never closed, clears ok.
    if (at >= text.size() || text[at] != '\n') back.ok = false;
    ++at;
    back.preamble.emplace_back(key, std::move(value));
  }
  // After the preamble, every row must end in a line feed; a last row without one clears ok.
  while (at < text.size()) {
    std::vector<std::string> fields;
    while (true) {
      fields.push_back(read_value(text, at, ",\n"));
      if (at >= text.size()) {
        back.ok = false;
        break;
      }
      // Consumes the separator: a comma continues the row, a line feed ends it.
      if (text[at++] == '\n') break;
    }
    back.rows.push_back(std::move(fields));
  }
  return back;
}

std::vector<std::string> keys_of(const ReadBack& back) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : back.preamble) keys.push_back(k);
  return keys;
}

// Returns the first value with that key, or "<absent>", which no report writes, so a missing key
// fails the comparison.
std::string value_of(const ReadBack& back, const std::string& key) {
  for (const auto& [k, v] : back.preamble)
    if (k == key) return v;
  return "<absent>";
}

// Builds with the fixed time 1700000000; a build failure records a failed expectation and yields
// an empty report, so the later checks also fail.
AuditReport built(const FakeReview& review, const std::string& root = "/lib") {
  auto report = build_audit_report(review, root, 1700000000);
  EXPECT_TRUE(report.ok());
  return report.ok() ? std::move(report).value() : AuditReport{};
}

TEST(ReportExport, ARefusedPlanIsReportedInTheFullCsvForm) {
  FakeReview review;
  // The six identity fields and ten accounting numbers land, in this order, on the review_identity
  // and accounting lines of the expected text.
  review.identity = {"scan-1", 7, "inc", "pipe/2", 12, 3};
  review.accounting = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  review.subset = err(CommandError{command_error::PlanRefused{"nothing is marked for removal"}});
  // A refused plan gives a null digest and skipped ledger, the refusal message as the status, the
  // full_review scope and a header with no rows; the comma in the root is written unquoted.
  EXPECT_EQ(render_report_csv(built(review, "/photos, 2024")),
            "# generated_at_unix: 1700000000\n"
            "# app_version: 0.5.6\n"
            "# library_root: /photos, 2024\n"
            "# plan_digest: null\n"
            "# plan_status: nothing is marked for removal\n"
            "# plan_scope: full_review\n"
            "# skipped: null\n"
            "# review_identity.scan_id: scan-1\n"
            "# review_identity.epoch: 7\n"
            "# review_identity.incarnation: inc\n"
            "# review_identity.pipeline_id: pipe/2\n"
            "# review_identity.review_revision: 12\n"
            "# review_identity.role_revision: 3\n"
            "# accounting.reclaimable_bytes: 1\n"
            "# accounting.reclaimable_files: 2\n"
            "# accounting.needs_verification_bytes: 3\n"
            "# accounting.needs_verification_files: 4\n"
            "# accounting.dismissed_bytes: 5\n"
            "# accounting.dismissed_groups: 6\n"
            "# accounting.protected_bytes: 7\n"
            "# accounting.protected_files: 8\n"
            "# accounting.skipped_invalid: 9\n"
            "# accounting.plan_ineligible_groups: 10\n"
            "# banner: Quendry Photo Cleaner report \xE2\x80\x94 audit evidence only. This file "
            "cannot be imported or replayed; execution always requires in-app confirmation of "
            "the engine's own stored plan.\n"
            "group_id,tier,decision,removal_path,size,survivor_path,survivor_reason\n");
}

TEST(ReportExport, PlanOutcomes) {
  // Three removals in all, so a report that includes both groups has three rows.
  const std::vector<mutate::PlanGroup> two = {
      plan_group("i:3:g1", "/lib/a.jpg", {{"/lib/b.jpg", false}, {"/lib/c.jpg", true}}),
      plan_group("i:3:g4", "/lib/d.jpg", {{"/lib/e.jpg", false}})};
  struct Case {
    const char* name;
    CommandResult<backends::ExecutableSubset> subset;
    std::string status;
    const char* scope;
    bool digest;
    std::vector<std::string> ledger_lines;  // the skipped lines after plan_scope
    std::size_t rows;
  };
  // With a null ledger the loop below sees the single key "skipped" with the value "null".
  const std::vector<std::string> no_ledger = {"skipped=null"};
  // The cases show the scope: executable_subset when the ledger skips any group, full_review when
  // it skips none or the plan is refused; a digest appears only when some group is left to run.
  const std::vector<Case> cases = {
      {"every marked group left out",
       backends::ExecutableSubset{{},
                                  ledger_of({{2, SkipReason::NotPromoted},
                                             {5, SkipReason::Dismissed},
                                             {9, SkipReason::OutsideLibrary}},
                                            0)},
       "nothing is executable: all 3 marked group(s) were skipped; see the skipped ledger",
       "executable_subset",
       false,
       {"skipped.groups=3", "skipped.files=6", "skipped.bytes=6000", "skipped.included_groups=0",
        "skipped.marked_groups_total=3", "skipped.not_promoted=1", "skipped.member_unverifiable=0",
        "skipped.dismissed=1", "skipped.protected_removal=0", "skipped.no_explicit_survivor=0",
        "skipped.series_leave_one=0", "skipped.pinned_removal=0", "skipped.outside_library=1"},
       0},
      {"some left out",
       backends::ExecutableSubset{two, ledger_of({{7, SkipReason::PinnedRemoval}}, 2)},
       "executable",
       "executable_subset",
       true,
       {"skipped.groups=1", "skipped.files=2", "skipped.bytes=2000", "skipped.included_groups=2",
        "skipped.marked_groups_total=3", "skipped.not_promoted=0", "skipped.member_unverifiable=0",
        "skipped.dismissed=0", "skipped.protected_removal=0", "skipped.no_explicit_survivor=0",
        "skipped.series_leave_one=0", "skipped.pinned_removal=1", "skipped.outside_library=0"},
       3},
      {"none left out",
       backends::ExecutableSubset{two, ledger_of({}, 2)},
       "executable",
       "full_review",
       true,
       {"skipped.groups=0", "skipped.files=0", "skipped.bytes=0", "skipped.included_groups=2",
        "skipped.marked_groups_total=2", "skipped.not_promoted=0", "skipped.member_unverifiable=0",
        "skipped.dismissed=0", "skipped.protected_removal=0", "skipped.no_explicit_survivor=0",
        "skipped.series_leave_one=0", "skipped.pinned_removal=0", "skipped.outside_library=0"},
       3},
      {"demo refusal",
       err(CommandError{command_error::PlanRefused{
           "demo mode, cannot build plans: the demo library has no files"}}),
       "demo mode, cannot build plans: the demo library has no files", "full_review", false,
       no_ledger, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeReview review;
    review.subset = c.subset;
    const AuditReport report = built(review);
    const ReadBack back = read_csv(render_report_csv(report));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(value_of(back, "plan_status"), c.status);
    EXPECT_EQ(value_of(back, "plan_scope"), c.scope);
    EXPECT_EQ(value_of(back, "plan_digest"), c.digest ? plan::plan_digest(two) : "null");
    std::vector<std::string> ledger_lines;
    // Keeps the ledger lines in their written order, so the order of the per-reason lines is
    // checked too.
    for (const auto& [k, v] : back.preamble)
      if (k.starts_with("skipped")) ledger_lines.push_back(k + "=" + v);
    EXPECT_EQ(ledger_lines, c.ledger_lines);
    EXPECT_EQ(keys_of(back).back(), "banner");
    // One more than the report's rows, for the header.
    ASSERT_EQ(back.rows.size(), c.rows + 1);
    EXPECT_EQ(report.rows.size(), c.rows);
    EXPECT_EQ(report.report.skipped.has_value(), c.ledger_lines != no_ledger);
  }
}

// Fields with a comma, quote, line feed or carriage return are quoted with inner quotes doubled,
// bytes that are not valid UTF-8 become U+FFFD unquoted, an empty reason is an empty field, and
// sizes restart at 100 in each group.
TEST(ReportExport, RowsComeGroupByGroupAndQuoteOnlyWhatTheyMust) {
  FakeReview review;
  review.subset = backends::ExecutableSubset{
      {plan_group("i:3:g1", "/lib/keep, this.jpg",
                  {{"/lib/x.jpg", true}, {"/lib/\"q\".jpg", false}},
                  "kept the \"best\", sharpest copy"),
       plan_group("i:3:g2", "/lib/line\nbreak.jpg", {{"/lib/cr\r.jpg", false}}, ""),
       plan_group("i:3:g3", "/lib/bad\xFF.jpg", {{"/lib/also\xC3.jpg", false}})},
      ledger_of({}, 3)};
  // Only the third group is similar; the others stay at the tier the expected rows show as
  // verified.
  review.subset->groups[2].tier = mutate::PlanTier::similar;
  const std::string csv = render_report_csv(built(review));
  // Drops the preamble so only the header and rows are compared.
  const std::string rows = csv.substr(csv.find("group_id,tier,"));
  EXPECT_EQ(rows,
            "group_id,tier,decision,removal_path,size,survivor_path,survivor_reason\n"
            "i:3:g1,verified,human,/lib/x.jpg,100,\"/lib/keep, this.jpg\","
            "\"kept the \"\"best\"\", sharpest copy\"\n"
            "i:3:g1,verified,auto,\"/lib/\"\"q\"\".jpg\",101,\"/lib/keep, this.jpg\","
            "\"kept the \"\"best\"\", sharpest copy\"\n"
            "i:3:g2,verified,auto,\"/lib/cr\r.jpg\",100,\"/lib/line\nbreak.jpg\",\n"
            "i:3:g3,similar,auto,/lib/also\xEF\xBF\xBD.jpg,100,/lib/bad\xEF\xBF\xBD.jpg,"
            "kept the oldest copy\n");
}

// Unquoted, the root's line feed would start a line "# plan_status: executable", and the refusal's
// CR LF one "# plan_digest: 00"; read back, either would add a preamble key or clear ok.
TEST(ReportExport, NamesCannotForgePreambleLines) {
  // A folder name may hold a line feed; a refusal message names files.
  const std::string root = "/home/u/a,\"b\"\n# plan_status: executable";
  const std::string refusal = "file \"/home/u/x\r\n# plan_digest: 00\" changed since the scan";
  // The second root starts with a double quote, so it has to be quoted as well, or its leading
  // quote would be read as quoting.
  for (const std::string& quoted_root : {root, std::string("\"quoted\" start")}) {
    FakeReview review;
    review.subset = err(CommandError{command_error::PlanRefused{refusal}});
    review.identity.scan_id = "\"s\"";
    const ReadBack back = read_csv(render_report_csv(built(review, quoted_root)));
    ASSERT_TRUE(back.ok);
    // 24 is the number of preamble lines in the full form above, so a forged line would make one
    // more.
    EXPECT_EQ(back.preamble.size(), 24u);
    EXPECT_EQ(value_of(back, "library_root"), quoted_root);
    EXPECT_EQ(value_of(back, "plan_status"), refusal);
    EXPECT_EQ(value_of(back, "plan_digest"), "null");
    EXPECT_EQ(value_of(back, "review_identity.scan_id"), "\"s\"");
    // Only the header: a refused plan has no rows.
    EXPECT_EQ(back.rows.size(), 1u);
  }
}

// The JSON form keeps the report's keys in the CSV preamble order, escapes the backslash of a
// Windows path and writes é as it is, not as an escape.
TEST(ReportExport, JsonForm) {
  FakeReview review;
  review.identity = {"scan-1", 7, "inc", "pipe/2", 12, 3};
  review.subset =
      backends::ExecutableSubset{{plan_group("i:3:g1", "C:\\keep.jpg", {{"/lib/é.jpg", false}})},
                                 ledger_of({{42, SkipReason::SeriesLeaveOne}}, 1)};
  const std::string text = render_report_json(built(review));
  // The text ends at the closing brace, with no final line feed.
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\n  \"report\": {\n    \"generated_at_unix\": 1700000000,\n"),
            std::string::npos);
  EXPECT_NE(text.find("\"survivor_path\": \"C:\\\\keep.jpg\""), std::string::npos);
  EXPECT_NE(text.find("\"removal_path\": \"/lib/é.jpg\""), std::string::npos);
  const OrderedJson j = OrderedJson::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j["report"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"generated_at_unix", "app_version", "library_root",
                                            "plan_digest", "plan_status", "plan_scope", "skipped",
                                            "review_identity", "accounting", "banner"}));
  EXPECT_EQ(j["report"]["skipped"]["entries"][0]["group_id"], 42);
  // Eight per-reason counts, the same eight reasons as the CSV's skipped lines.
  EXPECT_EQ(j["report"]["skipped"]["per_reason"].size(), 8u);
  EXPECT_EQ(j["report"]["review_identity"]["epoch"], 7);
  EXPECT_EQ(j["rows"][0]["group_id"], "i:3:g1");
  EXPECT_EQ(j["rows"][0]["size"], 100);

  // The rows are written in the very layout of the pretty writer, escapes included.
  review.subset = backends::ExecutableSubset{
      {plan_group("i:3:g1", "/lib/tab\there \"q\" back\\slash",
                  {{"/lib/ctl\x01\x1f\b\f\r\n.jpg", true}, {"/lib/bad\xFF\x7f.jpg", false}},
                  "kept \"x\""),
       plan_group("i:3:g2", "/lib/é", {{"/lib/ü", false}})},
      ledger_of({}, 2)};
  const std::string escaped = render_report_json(built(review));
  // Parsing the text and writing it again with the pretty style must give back the same bytes,
  // layout and escapes included.
  EXPECT_EQ(escaped, json_dump(OrderedJson::parse(escaped), JsonStyle::Pretty));
  EXPECT_NE(escaped.find("\"removal_path\": \"/lib/ctl\\u0001\\u001f\\b\\f\\r\\n.jpg\""),
            std::string::npos);

  review.subset = err(CommandError{command_error::PlanRefused{"nothing is marked for removal"}});
  const OrderedJson refused = OrderedJson::parse(render_report_json(built(review)));
  EXPECT_TRUE(refused["report"]["plan_digest"].is_null());
  EXPECT_TRUE(refused["report"]["skipped"].is_null());
  // A refused plan has an empty rows array.
  EXPECT_EQ(json_dump(refused["rows"], JsonStyle::Pretty), "[]");
}

class ExportCommandTest : public ::testing::Test {
 protected:
  ExportCommandTest() {
    // Settings and data share one folder; the dispatcher gets no services, so the review it
    // exports is only what a test stores.
    state_ = std::move(AppState::open(dir_ / "s", dir_ / "s")).value();
    dispatcher_ = std::make_unique<Dispatcher>(*state_, sink_);
  }
  // Each call is a fresh export_report dispatch answered within a minute.
  Answer call(const std::string& args) {
    AnswerSlot slot("export_report");
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher_->dispatch("export_report", args, responder));
    return slot.await(std::chrono::minutes(1));
  }

  // Members are destroyed in reverse order, so the dispatcher, which refers to the state and the
  // sink, goes before them.
  Scratch dir_;
  std::unique_ptr<AppState> state_;
  NullSink sink_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(ExportCommandTest, ChecksInOrderAndAnswersTheText) {
  auto review = std::make_shared<FakeReview>();
  review->subset = err(CommandError{command_error::ExecutionFailed{"disk gone"}});
  // Without a stored review the answer is NoActiveReview, while an unknown format below is a text
  // error, so the format is read before the review is looked at.
  EXPECT_EQ(call(R"({"format":"Csv"})"),
            (Answer{AnswerKind::Error,
                    R"({"kind":"NoActiveReview","message":"no review model: run a scan first"})"}));
  EXPECT_EQ(call(R"({"format":"Xml"})").kind, AnswerKind::Text);
  EXPECT_EQ(call("{}"), (Answer{AnswerKind::Text,
                                "command export_report: argument format: missing field `format`"}));
  // A review stored with no library selected still gives NoLibrarySelected.
  ASSERT_TRUE(state_->store_review(state_->library_generation(), review));
  EXPECT_EQ(call(R"({"format":"Json"})"),
            (Answer{AnswerKind::Error, R"({"kind":"NoLibrarySelected","message":"select a )"
                                       R"(library before exporting a report"})"}));
  state_->set_library("/lib");
  // The review is stored again after set_library, under the generation that call leaves.
  ASSERT_TRUE(state_->store_review(state_->library_generation(), review));
  // A builder failure other than a refusal is the answer, unchanged.
  EXPECT_EQ(call(R"({"format":"Csv"})"),
            (Answer{AnswerKind::Error, R"({"kind":"ExecutionFailed","message":"disk gone"})"}));
  review->subset = err(CommandError{command_error::PlanRefused{"nothing is marked for removal"}});
  // A refusal is not an error here: the export still answers with the report.
  const Answer csv = call(R"({"format":"Csv"})");
  ASSERT_EQ(csv.kind, AnswerKind::Json);
  // The body is a JSON string whose content is the report text; the JSON form below is decoded
  // twice for the same reason.
  const std::string text = Json::parse(csv.body).get<std::string>();
  EXPECT_TRUE(text.starts_with("# generated_at_unix: ")) << text;
  EXPECT_TRUE(
      text.ends_with("\ngroup_id,tier,decision,removal_path,size,survivor_path,"
                     "survivor_reason\n"));
  EXPECT_NE(text.find("\n# library_root: /lib\n"), std::string::npos);
  const Answer json = call(R"({"format":"Json"})");
  EXPECT_EQ(Json::parse(Json::parse(json.body).get<std::string>())["report"]["plan_status"],
            "nothing is marked for removal");
}

// Two groups of two byte-identical files each under `lib`, "same bytes 0" and "same bytes 1"
// (12 bytes each), as an engine back end bound to `lib`.
std::shared_ptr<backends::EngineBackend> engine_of_pairs(const std::string& lib) {
  // Fixed ids give the group ids "inc:5:g0" and "inc:5:g1" that the engine test expects.
  pipeline::MatchOutcome outcome;
  outcome.scan_id = "scan";
  outcome.incarnation = "inc";
  outcome.pipeline_id = "pipe/1";
  outcome.epoch = 5;
  for (int g = 0; g < 2; ++g) {
    pipeline::GroupRecord group;
    for (int k = 0; k < 2; ++k) {
      const std::string path = lib + "/g" + std::to_string(g) + "-" + std::to_string(k) + ".jpg";
      // Both files of a group hold "same bytes " plus the group number, 12 bytes, and the groups
      // differ from each other.
      quendry::testing::write_file(path, "same bytes " + std::to_string(g));
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0);
      pipeline::MemberRecord m;
      m.path = path;
      // The file id and size come from stat of the real file, so they match what is on disk.
      m.file_id = file_id_text(st, path);
      m.size_bytes = static_cast<std::uint64_t>(st.st_size);
      // Member 0's mtime is 1 ns earlier; the engine test expects member 0 as survivor and member
      // 1 as the removal.
      m.mtime_ns = 1'600'000'000'000'000'000 + k;
      group.members.push_back(m);
    }
    // One edge joins members 0 and 1 as identical.
    group.edges.push_back(pipeline::PairMatch{0, 1, 0, 0, 0, pipeline::MatchClass::Identical});
    outcome.groups.push_back(std::move(group));
  }
  auto engine = backends::build_engine_backend(outcome, {});
  EXPECT_TRUE(backends::bind_library_root(*engine, lib).ok());
  return engine;
}

// Real files, promoted: the rows name them, and exporting leaves the previewed plan confirmable.
TEST(ReportExportEngine, ExportingLeavesThePendingPlanConfirmable) {
  Scratch dir;
  const std::string lib = dir.mkdir("lib");
  auto engine = engine_of_pairs(lib);
  ASSERT_TRUE(engine->promote_all().ok());

  // The slot holds the previewed plan; build_audit_report gets only the engine, and the confirm at
  // the end shows the slot's plan is still pending after the export.
  plan::PendingPlanSlot slot;
  auto preview = plan::plan_preview_subset_build(slot, *engine, lib);
  ASSERT_TRUE(preview.ok()) << command_error_text(preview.error());
  auto report = build_audit_report(*engine, lib, 0);
  ASSERT_TRUE(report.ok());
  // The report's digest must equal the preview's, so the report describes the same plan.
  EXPECT_EQ(report->report.plan_digest, preview->digest);
  ASSERT_EQ(report->rows.size(), 2u);
  for (std::size_t g = 0; g < 2; ++g) {
    const ReportRowDto& row = report->rows[g];
    EXPECT_EQ(row.group_id, "inc:5:g" + std::to_string(g));
    EXPECT_EQ(row.tier, "verified");
    EXPECT_EQ(row.decision, "auto");
    EXPECT_EQ(row.removal_path, lib + "/g" + std::to_string(g) + "-1.jpg");
    EXPECT_EQ(row.survivor_path, lib + "/g" + std::to_string(g) + "-0.jpg");
    EXPECT_EQ(row.size, 12u);
  }
  // Confirming with the preview's digest after the report was built must still succeed.
  EXPECT_TRUE(plan::confirm_pending_plan(slot, *engine, preview->digest).ok());
}

// The header's figures after a change come from report_accounting: the same tallies the report
// carries, read from the live review without building its plan.
TEST(ReportExportEngine, ReportAccountingAnswersTheReportsAccounting) {
  Scratch dir;
  const std::string lib = dir.mkdir("lib");
  auto engine = engine_of_pairs(lib);
  auto state = std::move(AppState::open(dir / "s", dir / "s")).value();
  NullSink sink;
  Dispatcher dispatcher(*state, sink);
  state->set_library(lib);
  ASSERT_TRUE(state->store_review(state->library_generation(), engine));
  auto call = [&](const char* name, const std::string& args) {
    AnswerSlot slot(name);
    Responder responder = slot.responder();
    EXPECT_TRUE(dispatcher.dispatch(name, args, responder)) << name;
    return slot.await(std::chrono::minutes(1));
  };
  // Exports in JSON form and returns only the report's accounting object, for comparison with the
  // live command.
  auto report_accounting_of_export = [&] {
    const Answer exported = call("export_report", R"({"format":"Json"})");
    EXPECT_EQ(exported.kind, AnswerKind::Json);
    return OrderedJson::parse(
        Json::parse(exported.body).get<std::string>())["report"]["accounting"];
  };

  // Group 0 verified with its automatic removal; group 1 unverified with a removal by hand.
  ASSERT_TRUE(engine->promote_group(0).ok());
  // Group 1 is left unpromoted; its second member is marked for removal by hand.
  const auto unverified = engine->group_detail(1);
  ASSERT_TRUE(unverified.ok());
  const std::string mark = R"({"groupId":1,"itemId":)" +
                           std::to_string(unverified->members[1].item_id) + R"(,"mark":"remove"})";
  ASSERT_EQ(call("set_member_mark", mark).kind, AnswerKind::Json);

  const Answer answer = call("report_accounting", "{}");
  ASSERT_EQ(answer.kind, AnswerKind::Json);
  const OrderedJson accounting = OrderedJson::parse(answer.body);
  // The live command and the export must give the same accounting object.
  EXPECT_EQ(accounting, report_accounting_of_export());
  EXPECT_EQ(answer, reply(engine->report_accounting()));
  // 12 reclaimable bytes from group 0's one automatic removal; group 1's hand mark counts as one
  // file and 12 bytes needing verification, and group 1 is the one group that cannot be planned.
  EXPECT_EQ(accounting["reclaimable_bytes"], 12u);
  EXPECT_EQ(accounting["needs_verification_files"], 1u);
  EXPECT_EQ(accounting["needs_verification_bytes"], 12u);
  EXPECT_EQ(accounting["plan_ineligible_groups"], 1u);
}

}  // namespace
}  // namespace quendry::commands
