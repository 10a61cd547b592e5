// Crash safety with real processes: the removal runner is killed with SIGKILL at each crash
// point; recovery in a fresh process then resolves exactly the non-terminal rows (trashing to
// indeterminate, planned to skipped) and touches nothing else; a second pass changes nothing;
// and a child killed inside recovery's own transaction leaves every row as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/mutate/crash_points.h"
#include "engine/mutate/journal/journal_recovery.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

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
    if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
    if (const char* old = ::getenv("XDG_STATE_HOME")) previous_ = old;
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    fs::create_directory(dir_ / "lib");
    library_ = dir_ / "lib";
  }
  void TearDown() override {
    if (previous_)
      ::setenv("XDG_STATE_HOME", previous_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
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

// After a recovery pass, every row of `before` is as the pass must leave it. A trashing row whose
// photo the disk accounts for is settled as `settled` says (path -> state); the others, whose
// photos are nowhere, become indeterminate.
void expect_resolved(const std::map<std::string, Json>& before,
                     const std::map<std::string, Json>& after, const std::string& label,
                     const std::map<std::string, std::string>& settled = {}) {
  ASSERT_EQ(before.size(), after.size()) << label;
  for (const auto& [path, row] : before) {
    Json want = row;
    if (row["state"] == "planned") {
      want["state"] = "skipped";
      want["detail"] = kRecoveredSkippedText;
    } else if (row["state"] == "trashing" && settled.count(path) != 0) {
      want["state"] = settled.at(path);
      want["detail"] = after.at(path)["detail"];
      want["trash_id"] = after.at(path)["trash_id"];
      // The detail says what the disk shows: in the trash, or still at its own name.
      const std::string says = settled.at(path) == "trashed"
                                   ? "the photo reached the trash before the run stopped"
                                   : "the run stopped before it recorded what became of the photo; "
                                     "the photo was found at its own name";
      EXPECT_EQ(after.at(path)["detail"].get<std::string>().rfind(says, 0), 0u)
          << label << " " << path;
    } else if (row["state"] == "trashing") {
      want["state"] = "indeterminate";
      want["detail"] = kRecoveredIndeterminateText;
    }
    EXPECT_EQ(after.at(path), want) << label << " " << path;
  }
}

// The record of a file as it is now, as a review would have taken it.
Json reviewed_json(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  auto digest = sha256_file(path);
  EXPECT_TRUE(digest.ok()) << path;
  return Json{{"path", path},
              {"file_id", file_id_text(st, path)},
              {"content_hash", digest.ok() ? *digest : ""},
              {"size_bytes", st.st_size},
              {"mtime_ns", mtime_ns_of(st)},
              {"decided_by_human", true}};
}

// A library, private folder and trash of its own, and a plan whose removals end every way a
// removal can: g1 moves r1 and skips e1 (edited since review); g2 moves r3 and refuses r2, reached
// through a folder link that leads out of the library.
struct RunWorld {
  quendry::testing::Scratch scratch;
  std::string lib;
  std::string plan;

  RunWorld() {
    fs::create_directories(scratch / "lib");
    lib = fs::canonical(scratch / "lib").string();
    auto photo = [&](const std::string& name, const std::string& bytes) {
      quendry::testing::write_file(lib + "/" + name, bytes);
      return lib + "/" + name;
    };
    std::string s1 = photo("s1.jpg", "one"), r1 = photo("r1.jpg", "one"),
                e1 = photo("e1.jpg", "one");
    std::string s2 = photo("s2.jpg", "two"), r3 = photo("r3.jpg", "two");
    quendry::testing::write_file(scratch / "outside/r2.jpg", "two");
    fs::create_directory_symlink(scratch / "outside", lib + "/linked");
    Json g1{{"group_id", "g1"},
            {"tier", "verified"},
            {"survivor", reviewed_json(s1)},
            {"survivor_reason", "oldest"},
            {"removals", {reviewed_json(r1), reviewed_json(e1)}}};
    Json g2{{"group_id", "g2"},
            {"tier", "verified"},
            {"survivor", reviewed_json(s2)},
            {"survivor_reason", "oldest"},
            {"removals", {reviewed_json(r3), reviewed_json(lib + "/linked/r2.jpg")}}};
    quendry::testing::write_file(e1, "ONE");
    plan = json_dump(Json{{"run_id", "run-1"}, {"groups", {g1, g2}}});
  }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"XDG_DATA_HOME", scratch / "data"}, {"XDG_STATE_HOME", scratch / "state"}};
  }

  Child dev(const std::vector<std::string>& args, const std::string& input = "") const {
    Child c{quendry::testing::run_dev(args, env(), input), {}};
    const std::string& text = c.run.out;
    size_t pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1)
      c.lines.push_back(Json::parse(text.substr(pos, nl - pos), nullptr, false));
    return c;
  }

  // path -> the whole row, from a fresh process that takes no lease.
  std::map<std::string, Json> dump() const {
    Child c = dev({"journal", "dump", lib});
    EXPECT_TRUE(c.exited_ok());
    std::map<std::string, Json> rows;
    for (const Json& line : c.lines) rows[line.value("path", "")] = line;
    return rows;
  }
};

// The real runner (`run-plan`) killed at each of its crash points; recovery in a fresh process
// then changes exactly the non-terminal rows, and a second pass changes nothing.
TEST_F(JournalCrashTest, KilledAtEachRunnerPointThenRecoveredInAFreshProcess) {
  struct Case {
    std::string point;      // POINT[:N]
    std::string in_flight;  // below the scratch folder, as the journal names it (links resolved)
    std::string state_at_kill;
    bool trash_fails = false;
  } cases[] = {
      {"after_plan_journalled", "lib/r1.jpg", "planned"},
      {"before_trashing_state", "lib/r1.jpg", "planned"},
      {"after_trashing_state", "lib/r1.jpg", "trashing"},
      {"after_os_trash_before_record", "lib/r1.jpg", "trashing"},
      {"after_trashed_recorded", "lib/r1.jpg", "trashed"},
      {"before_skipped_state", "lib/e1.jpg", "planned"},
      {"after_skipped_state", "lib/e1.jpg", "skipped"},
      {"before_binding_skip_state", "outside/r2.jpg", "trashing"},
      {"after_binding_skip_state", "outside/r2.jpg", "skipped"},
      {"after_os_trash_before_record:2", "lib/r3.jpg", "trashing"},
      {"before_failed_state", "lib/r1.jpg", "trashing", true},
      {"after_failed_state", "lib/r1.jpg", "failed", true},
      // After the last item: every row is final, and only the run's end tells it finished.
      {"before_run_end_recorded", "outside/r2.jpg", "skipped"},
      {"after_run_end_recorded", "outside/r2.jpg", "skipped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    RunWorld w;
    // A trash that cannot be opened: every trash call fails and leaves the photo in place.
    if (c.trash_fails) quendry::testing::write_file(w.scratch / "data/Trash", "not a folder");
    Child run = w.dev({"run-plan", w.lib, "--crash-at", c.point}, w.plan);
    ASSERT_TRUE(run.killed_by_sigkill())
        << "exit " << run.run.exit_code << " signal " << run.run.signal << " " << run.run.out;
    auto before = w.dump();
    ASSERT_EQ(before.size(), 4u);
    const std::string in_flight = fs::canonical(w.scratch.path()).string() + "/" + c.in_flight;
    ASSERT_EQ(before.count(in_flight), 1u) << in_flight;
    EXPECT_EQ(before[in_flight]["state"], c.state_at_kill);

    Child recovery = w.dev({"journal", "recover", w.lib});
    ASSERT_TRUE(recovery.exited_ok());
    size_t non_terminal = 0;
    for (const auto& [path, row] : before)
      non_terminal += row["state"] == "planned" || row["state"] == "trashing";
    EXPECT_EQ(recovery.lines.size(), non_terminal);
    auto after = w.dump();
    // The disk shows where each in-flight photo is: in the trash once the move happened, else at
    // its own name.
    const std::map<std::string, std::string> settled_as = {
        {"after_trashing_state", "skipped"},
        {"after_os_trash_before_record", "trashed"},
        {"before_binding_skip_state", "skipped"},
        {"after_os_trash_before_record:2", "trashed"},
        {"before_failed_state", "skipped"}};
    std::map<std::string, std::string> settled;
    if (settled_as.count(c.point) != 0) settled[in_flight] = settled_as.at(c.point);
    expect_resolved(before, after, c.point, settled);

    Child second = w.dev({"journal", "recover", w.lib});
    ASSERT_TRUE(second.exited_ok());
    EXPECT_TRUE(second.lines.empty());
    EXPECT_EQ(w.dump(), after);
  }
  // Every point of the runner was reached by the cases above.
  for (std::string_view p : crash_point::kRunner) {
    bool covered = false;
    for (const auto& c : cases) covered |= c.point.rfind(std::string(p), 0) == 0;
    EXPECT_TRUE(covered) << p;
  }
}

// The points inside a recovery pass need only a journal with pending rows, which the scripted
// journal writer leaves at a chosen point.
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
