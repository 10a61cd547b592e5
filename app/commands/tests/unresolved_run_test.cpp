// A removal run killed (SIGKILL) at a named point, then a disk that can no longer show where a
// photo went: the trash emptied, the photo's folder renamed, another file at its name, a name
// that cannot be read. The next start refuses to scan and names the file; the person's word
// (resolve_unresolved) lets the library scan again, across restarts, without touching the item's
// state; a resolution cut off by a kill records nothing; and the recovery report names every
// photo that reached the trash.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/commands/tests/cmd_runner.h"
#include "app/commands/tests/killed_run.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

namespace fs = std::filesystem;
using quendry::commands::testing::command_line;
using quendry::commands::testing::reviewed_json;
using quendry::testing::read_file;
using quendry::testing::run_dev;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// A library whose removals sit in a sub-folder, with its own trash, journal and settings.
// g1: r1 moves and e1, edited since review, is skipped; g2: r2 is reached through a folder link
// that leads out of the library and is refused after its intent is journaled; g3: r3 moves last,
// so that every point the run reaches first leaves a row for the next start to resolve.
struct Library {
  std::string top, home, lib, sub, outside, trash;
  std::map<ino_t, std::string> photo_paths;  // inode -> path as reviewed
  std::string plan;

  explicit Library(const std::string& top_)
      : top(top_),
        home(top_ + "/home"),
        lib(top_ + "/lib"),
        sub(top_ + "/lib/sub"),
        outside(top_ + "/outside"),
        trash(top_ + "/home/data/Trash") {
    write_file(lib + "/s1.jpg", "one");
    write_file(sub + "/r1.jpg", "one");
    write_file(sub + "/e1.jpg", "one");
    write_file(lib + "/s2.jpg", "two");
    write_file(outside + "/r2.jpg", "two");
    write_file(lib + "/s3.jpg", "three");
    write_file(sub + "/r3.jpg", "three");
    fs::create_directory_symlink(outside, lib + "/linked");
    auto group = [](const char* id, const std::string& survivor, std::vector<std::string> gone) {
      Json removals = Json::array();
      for (const std::string& path : gone) removals.push_back(reviewed_json(path));
      return Json{{"group_id", id},
                  {"tier", "verified"},
                  {"survivor", reviewed_json(survivor)},
                  {"survivor_reason", "oldest"},
                  {"removals", removals}};
    };
    Json groups = {group("g1", lib + "/s1.jpg", {r1(), sub + "/e1.jpg"}),
                   group("g2", lib + "/s2.jpg", {lib + "/linked/r2.jpg"}),
                   group("g3", lib + "/s3.jpg", {sub + "/r3.jpg"})};
    write_file(sub + "/e1.jpg", "ONE");
    plan = json_dump(Json{{"run_id", "run-killed"}, {"groups", groups}});
    for (const std::string& path : {r1(), sub + "/r3.jpg", outside + "/r2.jpg"})
      photo_paths[quendry::testing::inode_of(path)] = path;
  }

  std::string r1() const { return sub + "/r1.jpg"; }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home + "/home"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_STATE_HOME", home + "/state"}};
  }

  // The run, killed at its first call of `point`.
  std::string kill_at(const std::string& point) const {
    auto run = run_dev({"run-plan", lib, "--crash-at", point}, env(), plan);
    return run.signal == SIGKILL ? "" : "the run was not killed at " + point + ": " + run.out;
  }

  // The photos of the plan that are in the trash now, by the path they were reviewed at.
  std::set<std::string> photos_in_trash() const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash + "/files", ec)) {
      auto it = photo_paths.find(quendry::testing::inode_of(e.path().string()));
      if (it != photo_paths.end()) out.insert(it->second);
    }
    return out;
  }

  void empty_trash() const {
    for (const char* part : {"/files", "/info"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(trash + part, ec)) fs::remove_all(e.path());
    }
  }

  // One start of the program, as a fresh process: the library selected, then `then`.
  quendry::commands::testing::CmdRun start(const std::string& then) const {
    return quendry::commands::testing::run_cmd_tool(
        {"--settings", home + "/settings"},
        command_line("select_library", json_dump(Json{{"root", lib}})) + then, env());
  }

  std::string journal_dump() const { return run_dev({"journal", "dump", lib}, env()).out; }
};

// A scan asked for, and waited for when it starts (a refused one has nothing to wait for).
const std::string kScan =
    command_line("start_scan", R"({"discardReview":true})") + R"({"wait":"idle"})" + "\n";

// The JSON after "<tag> <cmd> " on the first such line, or null.
Json answer_of(const quendry::commands::testing::CmdRun& run, const std::string& tag,
               const std::string& cmd) {
  const std::string head = tag + " " + cmd + " ";
  for (const std::string& line : run.lines())
    if (line.rfind(head, 0) == 0) return Json::parse(line.substr(head.size()), nullptr, false);
  return nullptr;
}

// A member of an object, or null.
Json field(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object[key] : Json();
}

// A text member of an object, or "".
std::string text(const Json& object, const char* key) {
  const Json value = field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool scanned(const quendry::commands::testing::CmdRun& run) {
  return run.out.find("OK start_scan") != std::string::npos &&
         run.out.find("EVENT scan-complete") != std::string::npos;
}

std::vector<std::string> unresolved_paths(const Json& report) {
  std::vector<std::string> out;
  for (const Json& file : field(report, "unresolved")) out.push_back(text(file, "path"));
  return out;
}

// Runs `body` in a child whose programs are started without the power to read past a folder's
// permissions, as a user's would be: root keeps them otherwise.
std::string without_permission_override(const std::function<std::string()>& body) {
  return quendry::testing::in_child([&]() -> std::string {
    if (::geteuid() == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return "SKIP cannot drop capabilities";
    }
    return body();
  });
}

struct Cause {
  const char* name;
  const char* point;   // where the run is killed
  const char* reason;  // a part of the reason the report and the refusal give
  std::function<void(const Library&)> after_kill;
  bool unreadable = false;  // the next starts cannot read the photo's folder
};

// What went wrong in one cause, "" when nothing did.
std::string check_cause(const Library& l, const Cause& c) {
  if (std::string killed = l.kill_at(c.point); !killed.empty()) return killed;
  c.after_kill(l);
  // The starts may run in a child (see without_permission_override): they answer what they saw.
  auto starts = [&]() -> std::string {
    std::string out;
    auto expect = [&out](bool ok, const std::string& what) {
      if (!ok) out += what + "; ";
    };
    // The next start refuses the scan and names the file, with what the disk showed.
    auto first = l.start(command_line("recovery_report") + kScan);
    const Json refused = answer_of(first, "ERR", "start_scan");
    expect(field(refused, "kind") == "RecoveryRequired", "no refusal: " + first.out);
    expect(field(refused, "paths") == Json::array({l.r1()}) &&
               field(refused, "message").dump().find(l.r1()) != std::string::npos,
           "the refusal does not name " + l.r1() + ": " + first.out);
    const Json before = answer_of(first, "OK", "recovery_report");
    expect(unresolved_paths(before) == std::vector<std::string>{l.r1()},
           "the report's unresolved files: " + first.out);
    expect(field(before, "unresolved").dump().find(c.reason) != std::string::npos,
           "the reason is not said: " + first.out);

    // The person checked the file: the scan starts.
    auto second =
        l.start(command_line("resolve_unresolved", json_dump(Json{{"paths", {l.r1()}}})) + kScan);
    const Json after = answer_of(second, "OK", "resolve_unresolved");
    expect(field(after, "indeterminate") == 0 && field(after, "unresolved") == Json::array() &&
               field(after, "resolved").size() == 1 &&
               field(field(after, "resolved")[0], "by") == "person",
           "resolve_unresolved: " + second.out);
    expect(scanned(second), "no scan after the resolution: " + second.out);
    // And it stays so on the starts after.
    expect(scanned(l.start(kScan)), "no scan on a later start");
    return out;
  };
  std::string out = c.unreadable ? without_permission_override(starts) : starts();
  if (out.rfind("SKIP", 0) == 0) return out;
  if (c.unreadable) ::chmod(l.sub.c_str(), 0755);
  // The item keeps its state; the resolution stands beside it.
  const std::string dump = l.journal_dump();
  if (dump.find("\"path\":\"" + l.r1() + "\",\"state\":\"indeterminate\"") == std::string::npos ||
      dump.find("\"resolved_by\":\"person\"") == std::string::npos)
    out += "journal: " + dump;
  return out;
}

TEST(UnresolvedRunTest, APersonsWordLetsALibraryThatTheDiskCannotExplainScanAgain) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const Cause causes[] = {
      {"the trash was emptied", "after_os_trash_before_record", "outcome unknowable",
       [](const Library& l) { l.empty_trash(); }},
      {"the photo's folder was renamed", "after_trashing_state", "can't be reached",
       [](const Library& l) { fs::rename(l.sub, l.lib + "/renamed"); }},
      {"another file has the photo's name", "after_trashing_state",
       "a different file now has this photo's name",
       [](const Library& l) {
         // Written beside the photo first, so that it cannot take the photo's inode number.
         write_file(l.sub + "/new.jpg", "another photo");
         fs::rename(l.sub + "/new.jpg", l.r1());
       }},
      {"the photo's name cannot be read", "after_trashing_state", "can't be read",
       [](const Library& l) { ::chmod(l.sub.c_str(), 0600); }, true},
  };
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    Library l(scratch / "vol");
    const std::string report = check_cause(l, c);
    if (report.rfind("SKIP", 0) == 0) {
      std::fprintf(stderr, "%s: %s\n", c.name, report.c_str());
      continue;
    }
    EXPECT_EQ(report, "");
  }
}

// A resolution killed before it was committed records nothing: the library stays refused and its
// journal as it was, and the next word resolves it.
TEST(UnresolvedRunTest, AResolutionCutOffByAKillLeavesTheLibraryRefused) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  Library l(scratch / "vol");
  ASSERT_EQ(l.kill_at("after_os_trash_before_record"), "");
  l.empty_trash();
  ASSERT_FALSE(
      answer_of(l.start(command_line("recovery_report")), "OK", "recovery_report").is_null());
  const std::string journal = l.journal_dump();
  for (const char* point : {"before_resolution_recorded", "after_resolution_recorded"}) {
    SCOPED_TRACE(point);
    auto killed = run_dev({"journal", "resolve", l.lib, l.r1(), "--crash-at", point}, l.env());
    EXPECT_EQ(killed.signal, SIGKILL) << killed.out;
    EXPECT_EQ(l.journal_dump(), journal);
    auto refused = l.start(kScan);
    EXPECT_EQ(field(answer_of(refused, "ERR", "start_scan"), "kind"), "RecoveryRequired")
        << refused.out;
  }
  EXPECT_TRUE(scanned(
      l.start(command_line("resolve_unresolved", json_dump(Json{{"paths", {l.r1()}}})) + kScan)));
}

// Once the photo's folder is back where it was, the next look finds the photo at its name; a look
// cut off by a kill records nothing, and the one after it records what it found.
TEST(UnresolvedRunTest, ALookAgainCutOffByAKillRecordsNothingAndTheNextFindsThePhoto) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  Library l(scratch / "vol");
  ASSERT_EQ(l.kill_at("after_trashing_state"), "");
  fs::rename(l.sub, l.lib + "/away");
  auto refused = l.start(command_line("recovery_report") + kScan);
  ASSERT_EQ(unresolved_paths(answer_of(refused, "OK", "recovery_report")),
            std::vector<std::string>{l.r1()})
      << refused.out;
  fs::rename(l.lib + "/away", l.sub);
  const std::string journal = l.journal_dump();
  for (const char* point : {"before_recheck_resolved", "after_recheck_resolved"}) {
    SCOPED_TRACE(point);
    auto killed = run_dev({"journal", "recheck", l.lib, "--crash-at", point}, l.env());
    EXPECT_EQ(killed.signal, SIGKILL) << killed.out;
    EXPECT_EQ(l.journal_dump(), journal);
  }
  auto found = l.start(command_line("recovery_report") + kScan);
  const Json report = answer_of(found, "OK", "recovery_report");
  EXPECT_EQ(field(report, "indeterminate"), 0) << found.out;
  EXPECT_EQ(text(field(report, "resolved")[0], "by"), "found_at_name") << found.out;
  EXPECT_TRUE(scanned(found)) << found.out;
  EXPECT_EQ(read_file(l.r1()), "one");
}

// A journal written before resolutions were kept has no table for them: it opens, reports and
// resolves as any other.
TEST(UnresolvedRunTest, AJournalWithoutTheResolutionsTableOpensAndResolves) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  Library l(scratch / "vol");
  ASSERT_EQ(l.kill_at("after_os_trash_before_record"), "");
  l.empty_trash();
  std::vector<std::string> journals;
  for (const auto& e : fs::directory_iterator(l.home + "/state/brevalith/journals"))
    if (e.path().extension() == ".db") journals.push_back(e.path().string());
  ASSERT_EQ(journals.size(), 1u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(journals[0].c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE resolutions", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto first = l.start(command_line("recovery_report") + kScan);
  EXPECT_EQ(unresolved_paths(answer_of(first, "OK", "recovery_report")),
            std::vector<std::string>{l.r1()})
      << first.out;
  EXPECT_FALSE(scanned(first));
  EXPECT_TRUE(scanned(
      l.start(command_line("resolve_unresolved", json_dump(Json{{"paths", {l.r1()}}})) + kScan)));
}

// Killed at each point a run can reach, with the trash kept or emptied before the next start:
// the first recovery report names every photo that reached the trash, and the library scans
// again after at most one resolve_unresolved call for what the report lists.
TEST(UnresolvedRunTest, EveryKilledRunScansAgainAfterAtMostOneResolution) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const char* const points[] = {"after_plan_journalled",      "before_trashing_state",
                                "after_trashing_state",       "after_safety_link",
                                "after_trash_info",           "after_trash_rename",
                                "before_safety_link_removed", "after_os_trash_before_record",
                                "after_trashed_recorded",     "before_skipped_state",
                                "after_skipped_state",        "before_binding_skip_state",
                                "after_binding_skip_state"};
  for (const char* point : points) {
    for (bool emptied : {false, true}) {
      SCOPED_TRACE(std::string(point) + (emptied ? ", trash emptied" : ", trash kept"));
      Scratch scratch;
      Library l(scratch / "vol");
      ASSERT_EQ(l.kill_at(point), "");
      const std::set<std::string> reached = l.photos_in_trash();
      if (emptied) l.empty_trash();

      auto first = l.start(command_line("recovery_report") + kScan);
      const Json report = answer_of(first, "OK", "recovery_report");
      ASSERT_TRUE(report.is_object()) << first.out;
      // A photo still in the trash is named as such. Once the trash was emptied, the report says
      // what became of it: in the trash by the journal, given its name back from its safety
      // link, or unresolved.
      std::set<std::string> in_trash, named;
      for (const Json& photo : field(report, "in_trash")) in_trash.insert(text(photo, "path"));
      named = in_trash;
      for (const std::string& path : unresolved_paths(report)) named.insert(path);
      for (const Json& item : field(report, "items")) named.insert(text(item, "path"));
      for (const std::string& path : reached)
        EXPECT_EQ((emptied ? named : in_trash).count(path), 1u)
            << path << " reached the trash; report: " << first.out;
      if (scanned(first)) continue;

      const Json refused = answer_of(first, "ERR", "start_scan");
      EXPECT_EQ(field(refused, "paths"), Json(unresolved_paths(report))) << first.out;
      auto second = l.start(
          command_line("resolve_unresolved", json_dump(Json{{"paths", unresolved_paths(report)}})) +
          kScan);
      EXPECT_TRUE(scanned(second)) << second.out;
    }
  }
}

}  // namespace
}  // namespace quendry::commands
