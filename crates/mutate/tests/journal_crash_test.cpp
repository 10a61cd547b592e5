// Crash safety with real processes: a child journaling a run is killed with SIGKILL at each
// crash point; recovery in a fresh process then resolves exactly the non-terminal rows (trashing
// to indeterminate, planned to skipped) and touches nothing else; a second pass changes nothing;
// and a child killed inside recovery's own transaction leaves every row as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crates/mutate/crash_points.h"
#include "crates/mutate/journal/journal_recovery.h"
#include "crates/platform/json_text.h"
#include "crates/platform/testing/dev_tool.h"
#include "crates/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

namespace fs = std::filesystem;

struct Child {
  quendry::testing::DevRun run;
  std::vector<Json> lines;
  bool killed_by_sigkill() const { return run.signal == SIGKILL; }
  bool exited_ok() const { return run.exit_code == 0; }
};

// Runs the developer tool with `input` on its stdin; collects its JSON lines.
Child run_dev(const std::vector<std::string>& args, const std::string& input = "") {
  Child c{quendry::testing::run_dev(args, {}, input), {}};
  const std::string& text = c.run.out;
  size_t pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
    c.lines.push_back(Json::parse(text.substr(pos, nl - pos), nullptr, false));
  return c;
}

// One run over two groups whose items end every way a removal can end.
const char* kPlan = R"({"run_id": "run-1", "groups": [
  {"group_id": "g1", "survivor_path": "/lib/keep1.jpg", "survivor_reason": "largest",
   "survivor_hash": "k1", "items": [
     {"path": "/lib/a.jpg", "content_hash": "ha", "file_id": "1:1", "size_bytes": 1, "mtime_ns": 1, "outcome": "trashed"},
     {"path": "/lib/b.jpg", "content_hash": "hb", "file_id": "1:2", "size_bytes": 2, "mtime_ns": 2, "outcome": "skipped"},
     {"path": "/lib/c.jpg", "content_hash": "hc", "file_id": "1:3", "size_bytes": 3, "mtime_ns": 3, "outcome": "binding_skip"}]},
  {"group_id": "g2", "survivor_path": "/lib/keep2.jpg", "survivor_reason": "oldest",
   "survivor_hash": "k2", "items": [
     {"path": "/lib/d.jpg", "content_hash": "hd", "file_id": "1:4", "size_bytes": 4, "mtime_ns": 4, "outcome": "failed"},
     {"path": "/lib/e.jpg", "content_hash": "he", "file_id": "1:5", "size_bytes": 5, "mtime_ns": 5, "outcome": "trashed"}]}]})";

class JournalCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getenv("QUENDRY_DEV") == nullptr) GTEST_SKIP() << "QUENDRY_DEV is not set";
    if (const char* old = ::getenv("LOCALAPPDATA")) previous_ = old;
    ::setenv("LOCALAPPDATA", (dir_ / "state").c_str(), 1);
    fs::create_directory(dir_ / "lib");
    library_ = dir_ / "lib";
  }
  void TearDown() override {
    if (previous_)
      ::setenv("LOCALAPPDATA", previous_->c_str(), 1);
    else
      ::unsetenv("LOCALAPPDATA");
  }

  // path -> the whole row, from a fresh process that takes no lease.
  std::map<std::string, Json> dump() {
    Child c = run_dev({"journal", "dump", library_});
    EXPECT_TRUE(c.exited_ok());
    std::map<std::string, Json> rows;
    for (const Json& line : c.lines) rows[line.value("path", "")] = line;
    return rows;
  }

  quendry::testing::Scratch dir_;
  std::string library_;
  std::optional<std::string> previous_;
};

// After a recovery pass, every row of `before` is as the pass must leave it.
void expect_resolved(const std::map<std::string, Json>& before,
                     const std::map<std::string, Json>& after, const std::string& label) {
  ASSERT_EQ(before.size(), after.size()) << label;
  for (const auto& [path, row] : before) {
    Json want = row;
    if (row["state"] == "planned") {
      want["state"] = "skipped";
      want["detail"] = kRecoveredSkippedText;
    } else if (row["state"] == "trashing") {
      want["state"] = "indeterminate";
      want["detail"] = kRecoveredIndeterminateText;
    }
    EXPECT_EQ(after.at(path), want) << label << " " << path;
  }
}

TEST_F(JournalCrashTest, KilledAtEachRunnerPointThenRecoveredInAFreshProcess) {
  struct Case {
    std::string point;  // POINT[:N]
    std::string in_flight;
    std::string state_at_kill;
  } cases[] = {
      {"after_plan_journalled", "/lib/a.jpg", "planned"},
      {"before_trashing_state", "/lib/a.jpg", "planned"},
      {"after_trashing_state", "/lib/a.jpg", "trashing"},
      {"after_os_trash_before_record", "/lib/a.jpg", "trashing"},
      {"after_trashed_recorded", "/lib/a.jpg", "trashed"},
      {"before_skipped_state", "/lib/b.jpg", "planned"},
      {"after_skipped_state", "/lib/b.jpg", "skipped"},
      {"before_binding_skip_state", "/lib/c.jpg", "trashing"},
      {"after_binding_skip_state", "/lib/c.jpg", "skipped"},
      {"before_failed_state", "/lib/d.jpg", "trashing"},
      {"after_failed_state", "/lib/d.jpg", "failed"},
      {"after_os_trash_before_record:2", "/lib/e.jpg", "trashing"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "state");  // a fresh journal per case
    Child run = run_dev({"journal", "script", library_, "--crash-at", c.point}, kPlan);
    ASSERT_TRUE(run.killed_by_sigkill())
        << c.point << " exit " << run.run.exit_code << " signal " << run.run.signal;
    auto before = dump();
    ASSERT_EQ(before.size(), 5u) << c.point;
    EXPECT_EQ(before[c.in_flight]["state"], c.state_at_kill) << c.point;

    Child recovery = run_dev({"journal", "recover", library_});
    ASSERT_TRUE(recovery.exited_ok()) << c.point;
    size_t non_terminal = 0;
    for (const auto& [path, row] : before)
      non_terminal += row["state"] == "planned" || row["state"] == "trashing";
    EXPECT_EQ(recovery.lines.size(), non_terminal) << c.point;
    auto after = dump();
    expect_resolved(before, after, c.point);

    Child second = run_dev({"journal", "recover", library_});
    ASSERT_TRUE(second.exited_ok());
    EXPECT_TRUE(second.lines.empty()) << c.point;
    EXPECT_EQ(dump(), after) << c.point;
  }
  // Every point of the runner was reached by the cases above.
  for (std::string_view p : crash_point::kRunner) {
    bool covered = false;
    for (const auto& c : cases) covered |= c.point.rfind(std::string(p), 0) == 0;
    EXPECT_TRUE(covered) << p;
  }
}

TEST_F(JournalCrashTest, KilledInsideRecoveryChangesNoRow) {
  // c is trashing, a trashed, b skipped, d and e planned: both kinds of change are pending.
  Child run =
      run_dev({"journal", "script", library_, "--crash-at", "after_trashing_state:2"}, kPlan);
  ASSERT_TRUE(run.killed_by_sigkill());
  auto seeded = dump();
  ASSERT_EQ(seeded["/lib/c.jpg"]["state"], "trashing");
  ASSERT_EQ(seeded["/lib/d.jpg"]["state"], "planned");
  // ":2" dies after one change of the pass already ran inside its transaction.
  for (const char* point :
       {"before_recover_indeterminate", "after_recover_indeterminate", "before_recover_skipped",
        "after_recover_skipped", "after_recover_skipped:2"}) {
    Child recovery = run_dev({"journal", "recover", library_, "--crash-at", point});
    ASSERT_TRUE(recovery.killed_by_sigkill()) << point;
    EXPECT_TRUE(recovery.lines.empty()) << point;
    EXPECT_EQ(dump(), seeded) << point;
  }
  Child recovery = run_dev({"journal", "recover", library_});
  ASSERT_TRUE(recovery.exited_ok());
  EXPECT_EQ(recovery.lines.size(), 3u);
  expect_resolved(seeded, dump(), "after the killed passes");
}

}  // namespace
}  // namespace quendry::mutate
