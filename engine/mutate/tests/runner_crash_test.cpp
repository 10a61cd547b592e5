// A real removal run killed (SIGKILL) at every crash point of the runner and at each step of the
// trash call: every photo's inode keeps a name (in the library, the trash or where a link led),
// and a recovery pass in a fresh process leaves no item unresolved; a second pass changes
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

#include "engine/mutate/tests/plan_fixture.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"

namespace quendry::mutate {
namespace {

using quendry::testing::run_dev;
using quendry::testing::write_file;
using testing::reviewed_now;

Json reviewed_json(const ReviewedFile& f, bool human = true) {
  return Json{{"path", f.path},
              {"file_id", f.file_id},
              {"content_hash", f.content_hash},
              {"size_bytes", f.size_bytes},
              {"mtime_ns", f.mtime_ns},
              {"decided_by_human", human}};
}

// Every regular file's inode under `root`, with how many names it has there.
std::map<ino_t, int> inode_names(const std::string& root) {
  std::map<ino_t, int> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++out[st.st_ino];
  }
  return out;
}

// One library, private folder and trash per case; nothing is shared between cases.
struct World {
  quendry::testing::Scratch scratch;
  std::string lib;
  std::vector<ino_t> photos;
  std::string plan;

  World() {
    std::filesystem::create_directories(scratch / "lib");
    lib = canonical_path(scratch / "lib").value_or("");
    make_library();
  }

  std::string photo(const std::string& name, const std::string& bytes) {
    write_file(lib + "/" + name, bytes);
    return lib + "/" + name;
  }

  // g1: one removal that moves and one edited since review (skipped); g2: a removal reached
  // through a folder link that leads out of the library (refused by the binding check).
  void make_library() {
    std::string s1 = photo("s1.jpg", "one"), r1 = photo("r1.jpg", "one");
    std::string e1 = photo("e1.jpg", "one");
    std::string s2 = photo("s2.jpg", "two");
    write_file(scratch / "outside/r2.jpg", "two");
    std::filesystem::create_directory_symlink(scratch / "outside", lib + "/linked");
    Json g1{{"group_id", "g1"},
            {"tier", "verified"},
            {"survivor", reviewed_json(reviewed_now(s1))},
            {"survivor_reason", "oldest"},
            {"removals", {reviewed_json(reviewed_now(r1)), reviewed_json(reviewed_now(e1))}}};
    Json g2{{"group_id", "g2"},
            {"tier", "verified"},
            {"survivor", reviewed_json(reviewed_now(s2))},
            {"survivor_reason", "oldest"},
            {"removals", {reviewed_json(reviewed_now(lib + "/linked/r2.jpg"))}}};
    write_file(e1, "ONE");
    plan = json_dump(Json{{"run_id", "run-crash"}, {"groups", {g1, g2}}});
    for (const auto& [ino, n] : inode_names(scratch.path())) photos.push_back(ino);
  }

  std::vector<std::pair<std::string, std::string>> env() {
    return {{"XDG_DATA_HOME", scratch / "data"}, {"XDG_STATE_HOME", scratch / "state"}};
  }

  void expect_every_photo_named(const std::string& point) {
    auto now = inode_names(scratch.path());
    for (ino_t ino : photos) EXPECT_GE(now[ino], 1) << point << ": inode " << ino << " lost";
  }

  void expect_recovery_resolves(const std::string& point) {
    auto first = run_dev({"journal", "recover", lib}, env());
    EXPECT_EQ(first.exit_code, 0) << point << " " << first.out;
    auto dump = run_dev({"journal", "dump", lib}, env());
    EXPECT_EQ(dump.exit_code, 0) << point;
    EXPECT_EQ(dump.out.find("\"state\":\"planned\""), std::string::npos) << point << dump.out;
    EXPECT_EQ(dump.out.find("\"state\":\"trashing\""), std::string::npos) << point << dump.out;
    auto second = run_dev({"journal", "recover", lib}, env());
    EXPECT_EQ(second.exit_code, 0) << point;
    EXPECT_EQ(second.out, "") << point;  // nothing left to resolve
  }
};

TEST(RunnerCrashTest, EveryPhotoKeepsANameAndRecoveryResolvesTheJournal) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  struct Case {
    const char* point;
    const char* state_after_recovery;  // of the removal that would move (r1), "" when any
  } cases[] = {
      {"after_plan_journalled", "skipped"},
      {"before_trashing_state", "skipped"},
      {"after_trashing_state", "skipped"},
      {"after_safety_link", "skipped"},
      {"after_trash_info", "skipped"},
      {"after_trash_rename", "trashed"},
      {"before_safety_link_removed", "trashed"},
      {"after_os_trash_before_record", "trashed"},
      {"after_trashed_recorded", "trashed"},
      {"before_skipped_state", ""},
      {"after_skipped_state", ""},
      {"before_binding_skip_state", "trashed"},
      {"after_binding_skip_state", "trashed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    World w;
    auto run = run_dev({"run-plan", w.lib, "--crash-at", c.point}, w.env(), w.plan);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, SIGKILL) << run.out;
    w.expect_every_photo_named(c.point);
    w.expect_recovery_resolves(c.point);
    if (*c.state_after_recovery != 0) {
      auto dump = run_dev({"journal", "dump", w.lib}, w.env());
      EXPECT_THAT(dump.out, ::testing::HasSubstr("\"path\":\"" + w.lib + "/r1.jpg\",\"state\":\"" +
                                                 c.state_after_recovery + "\""));
    }
  }
}

TEST(RunnerCrashTest, AFailedTrashCallIsSafeAtItsCrashPoints) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (const char* point : {"before_failed_state", "after_failed_state"}) {
    SCOPED_TRACE(point);
    World w;
    // A trash that cannot be opened: every trash call fails and leaves the photo in place.
    write_file(w.scratch / "data/Trash", "not a folder");
    auto run = run_dev({"run-plan", w.lib, "--crash-at", point}, w.env(), w.plan);
    EXPECT_EQ(run.signal, SIGKILL) << run.out;
    w.expect_every_photo_named(point);
    EXPECT_TRUE(std::filesystem::exists(w.lib + "/r1.jpg"));
    w.expect_recovery_resolves(point);
  }
}

TEST(RunnerCrashTest, AnUninterruptedRunReportsEveryOutcome) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  World w;
  auto run = run_dev({"run-plan", w.lib}, w.env(), w.plan);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_THAT(run.out, ::testing::HasSubstr("{\"trashed\":1,\"skipped\":2,\"failed\":0,"
                                            "\"cancelled\":false}"));
  EXPECT_THAT(run.out, ::testing::HasSubstr("now resolves to " +
                                            canonical_path(w.scratch / "outside/r2.jpg").value() +
                                            ", outside the selected library " + w.lib +
                                            "; refusing to trash it"));
  w.expect_every_photo_named("none");
}

}  // namespace
}  // namespace quendry::mutate

namespace quendry::mutate {
namespace {

// A run killed while an item was trashing leaves it unresolved: the next run (no recovery in
// between) neither retries it nor writes a row for it.
TEST(RunnerCrashTest, AnUnresolvedItemIsNeverRetried) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  World w;
  auto first = run_dev({"run-plan", w.lib, "--crash-at", "after_trashing_state"}, w.env(), w.plan);
  ASSERT_EQ(first.signal, SIGKILL);
  Json plan = Json::parse(w.plan);
  plan["run_id"] = "run-again";
  auto second = run_dev({"run-plan", w.lib}, w.env(), json_dump(plan));
  ASSERT_EQ(second.exit_code, 0) << second.out;
  EXPECT_THAT(second.out,
              ::testing::HasSubstr(
                  "{\"kind\":\"skipped\",\"detail\":\"a previous run left this item's outcome "
                  "unresolved (INDETERMINATE, or TRASHING with no recovery pass since); it is "
                  "never retried automatically and needs human resolution\",\"group_id\":\"g1\","
                  "\"path\":\"" +
                  w.lib + "/r1.jpg\"}"));
  EXPECT_TRUE(std::filesystem::exists(w.lib + "/r1.jpg"));
  auto dump = run_dev({"journal", "dump", w.lib}, w.env());
  EXPECT_EQ(dump.out.find("\"run_id\":\"run-again\",\"group_id\":\"g1\",\"path\":\"" + w.lib +
                          "/r1.jpg\""),
            std::string::npos)
      << dump.out;
}

}  // namespace
}  // namespace quendry::mutate

namespace quendry::mutate {
namespace {

// A plan the review could never have made (a file without a stable id, a field of the wrong type)
// is refused whole, with what is wrong with it, before anything is touched: no photo moves, no run
// is journalled, no copy is made.
TEST(RunnerCrashTest, APlanTheReviewCouldNotHaveMadeIsRefusedBeforeAnythingIsTouched) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  struct Case {
    const char* what;
    const char* command;  // "run-plan", "copy-plan" or "journal script"
    std::function<void(Json&, const std::string& lib)> edit;
    std::function<std::string(const std::string& lib)> error;
  };
  const Case cases[] = {
      {"a removal without a stable id", "run-plan",
       [](Json& p, const std::string&) { p["groups"][0]["removals"][0]["file_id"] = nullptr; },
       [](const std::string& lib) {
         return "member " + lib +
                "/r1.jpg of group g1 is unverifiable (no stable file id); it can never be part "
                "of an execution plan";
       }},
      {"a survivor without a stable id", "run-plan",
       [](Json& p, const std::string&) { p["groups"][1]["survivor"]["file_id"] = nullptr; },
       [](const std::string& lib) {
         return "member " + lib +
                "/s2.jpg of group g2 is unverifiable (no stable file id); it can never be part "
                "of an execution plan";
       }},
      {"a size that is text", "run-plan",
       [](Json& p, const std::string&) { p["groups"][0]["removals"][1]["size_bytes"] = "3"; },
       [](const std::string&) {
         return std::string(
             "\"size_bytes\" of removal 2 of group g1 is not a whole number of 0 or more");
       }},
      {"a removal that is no object", "run-plan",
       [](Json& p, const std::string&) { p["groups"][0]["removals"][0] = "r1.jpg"; },
       [](const std::string&) { return std::string("removal 1 of group g1 is not an object"); }},
      {"a run id of null", "run-plan", [](Json& p, const std::string&) { p["run_id"] = nullptr; },
       [](const std::string&) { return std::string("\"run_id\" of the plan is not a string"); }},
      {"a copy source without a stable id", "copy-plan",
       [](Json& p, const std::string&) {
         Json sources = Json::array({p["groups"][0]["survivor"], p["groups"][0]["removals"][0]});
         sources[1]["file_id"] = nullptr;
         p = sources;
       },
       [](const std::string& lib) {
         return "source " + lib +
                "/r1.jpg is unverifiable (no stable file id): it cannot be shown to be the "
                "reviewed file";
       }},
      {"a journalled item whose path is a number", "journal script",
       [](Json& p, const std::string&) {
         p = Json{{"run_id", "run-script"},
                  {"groups", {{{"group_id", "g1"}, {"items", {{{"path", 7}}}}}}}};
       },
       [](const std::string&) {
         return std::string("\"path\" of item 1 of group 1 is not a string");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    Json plan = Json::parse(w.plan);
    c.edit(plan, w.lib);
    const std::string copies = w.scratch / "copies";
    std::vector<std::string> args;
    if (std::string_view(c.command) == "run-plan") args = {"run-plan", w.lib};
    if (std::string_view(c.command) == "copy-plan") args = {"copy-plan", w.lib, copies};
    if (std::string_view(c.command) == "journal script") args = {"journal", "script", w.lib};
    auto run = run_dev(args, w.env(), json_dump(plan));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_EQ(run.out, json_dump(Json{{"error", c.error(w.lib)}}) + "\n");
    for (const char* name : {"s1.jpg", "r1.jpg", "e1.jpg", "s2.jpg"})
      EXPECT_TRUE(std::filesystem::exists(w.lib + "/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(w.scratch / "data/Trash/files"));
    EXPECT_FALSE(std::filesystem::exists(copies));
    // Either no journal was made or it lists no run.
    auto runs = run_dev({"journal", "runs", w.lib}, w.env());
    EXPECT_THAT(runs.out, ::testing::Not(::testing::HasSubstr("\"run_id\""))) << runs.out;
  }
}

}  // namespace
}  // namespace quendry::mutate
