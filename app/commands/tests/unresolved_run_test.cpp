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
// that leads out of the library and is refused after its intent is journaled; g3: r3 moves, and
// e3, edited since review, is the last item, skipped; so that every point the run reaches first
// leaves a row for the next start to resolve, and the run's last write is a skip.
struct Library {
  std::string top, home, lib, sub, outside, trash;
  std::map<ino_t, std::string> photo_paths;        // inode -> path as reviewed
  std::map<std::string, std::string> photo_bytes;  // path as reviewed -> bytes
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
    write_file(sub + "/e3.jpg", "three");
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
                   group("g3", lib + "/s3.jpg", {sub + "/r3.jpg", sub + "/e3.jpg"})};
    write_file(sub + "/e1.jpg", "ONE");
    write_file(sub + "/e3.jpg", "THREE");
    plan = json_dump(Json{{"run_id", "run-killed"}, {"groups", groups}});
    for (const std::string& path : {r1(), sub + "/r3.jpg", outside + "/r2.jpg"}) {
      photo_paths[quendry::testing::inode_of(path)] = path;
      photo_bytes[path] = read_file(path);
    }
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

  // Where the plan's photos have a name now (in the library, outside it or in the trash), by the
  // path they were reviewed at: each name holding the photo's inode and bytes.
  std::map<std::string, std::vector<std::string>> names_of_photos() const {
    std::map<std::string, std::vector<std::string>> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      auto photo = photo_paths.find(st.st_ino);
      if (photo != photo_paths.end() &&
          read_file(it->path().string()) == photo_bytes.at(photo->second))
        out[photo->second].push_back(it->path().string());
    }
    return out;
  }

  // Every name in the library that a safety link has.
  std::vector<std::string> safety_links() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(lib))
      if (e.path().filename().string().find(".qrguard-") != std::string::npos)
        out.push_back(e.path().string());
    return out;
  }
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
      {"the trash was emptied", "after_os_trash_before_record",
       "not at its name, not in the Trash, and no safety copy is left; if you emptied the Trash, "
       "it is gone",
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

// What the trash holds between the kill and the next start.
enum class TrashAfter {
  Kept,
  Emptied,
  // Emptied, and another file put at the first photo's name (when the name is free).
  EmptiedOtherAtName,
  // The same; then, after the first report, that file removed and the report asked for again.
  OtherAtNameThenRemoved,
};

const char* trash_after_name(TrashAfter t) {
  switch (t) {
    case TrashAfter::Kept:
      return "trash kept";
    case TrashAfter::Emptied:
      return "trash emptied";
    case TrashAfter::EmptiedOtherAtName:
      return "trash emptied, another file at the name";
    case TrashAfter::OtherAtNameThenRemoved:
      return "trash emptied, another file at the name, then removed";
  }
  return "";
}

const std::string kGone =
    "not at its name, not in the Trash, and no safety copy is left; if you emptied the Trash, it "
    "is gone";
const std::string kOtherFile = "a different file now has this photo's name";

std::set<std::string> paths_in(const Json& list) {
  std::set<std::string> out;
  for (const Json& entry : list) out.insert(text(entry, "path"));
  return out;
}

// Each photo of the plan that still exists has a name a person can see, and no safety link is
// left in the library. "" when so.
std::string check_names(const Library& l) {
  std::string out;
  for (const std::string& link : l.safety_links()) out += "safety link left: " + link + "; ";
  for (const auto& [photo, names] : l.names_of_photos()) {
    bool visible = false;
    for (const std::string& name : names) visible |= fs::path(name).filename().string()[0] != '.';
    if (!visible) out += photo + " has no visible name; ";
  }
  return out;
}

// One kill point with what the trash holds before the next start: the first report names every
// photo of the run that reached the trash, in_trash only what a trash holds, the run itself with
// its counts, and for r1 what this look found. What stays unresolved is resolved by the person,
// once, and the library scans again.
std::string check_killed_run(const std::string& point, TrashAfter after) {
  std::string out;
  auto expect = [&out](bool ok, const std::string& what) {
    if (!ok) out += what + "; ";
  };
  Scratch scratch;
  Library l(scratch / "vol");
  if (std::string killed = l.kill_at(point); !killed.empty()) return killed;
  const std::set<std::string> reached = l.photos_in_trash();
  // What the kill left of r1: the row, and whether its safety link holds it.
  const std::string dump = l.journal_dump();
  const bool r1_in_flight =
      dump.find("\"path\":\"" + l.r1() + "\",\"state\":\"trashing\"") != std::string::npos;
  const bool r1_linked = !l.safety_links().empty();
  const bool r1_in_trash = reached.count(l.r1()) != 0;

  const bool other =
      after == TrashAfter::EmptiedOtherAtName || after == TrashAfter::OtherAtNameThenRemoved;
  // Made while every photo still has its inode, so that it cannot take one's inode number.
  if (other) write_file(l.sub + "/new.jpg", "another photo");
  if (after != TrashAfter::Kept) l.empty_trash();
  const bool name_taken = other && !fs::exists(l.r1());
  if (name_taken)
    fs::rename(l.sub + "/new.jpg", l.r1());
  else if (other)
    fs::remove(l.sub + "/new.jpg");

  // What r1's reason must say, when it stays unresolved: only an in-flight call whose photo
  // reached the trash without its safety link can leave it nowhere the disk shows.
  std::string r1_reason;
  if (r1_in_flight && r1_in_trash && !r1_linked && after != TrashAfter::Kept)
    r1_reason = name_taken ? kOtherFile : kGone;
  // Given a name beside the file at its own: its safety link held it while the trash was emptied.
  const bool r1_beside = r1_in_flight && r1_in_trash && r1_linked && name_taken;

  auto first = l.start(command_line("recovery_report"));
  const Json report = answer_of(first, "OK", "recovery_report");
  if (!report.is_object()) return "no report: " + first.out;
  const std::set<std::string> in_trash = paths_in(field(report, "in_trash"));
  const std::set<std::string> left = paths_in(field(report, "left_trash"));
  const std::set<std::string> trash_now = l.photos_in_trash();
  expect(in_trash == trash_now, "in_trash is not what the trash holds now: " + first.out);
  std::set<std::string> named = in_trash;
  for (const char* list : {"left_trash", "unresolved", "items", "resolved"})
    for (const std::string& path : paths_in(field(report, list))) named.insert(path);
  for (const std::string& path : reached) {
    expect(named.count(path) == 1, path + " reached the trash and is not named: " + first.out);
    expect(left.count(path) == (trash_now.count(path) == 0 && !(r1_in_flight && path == l.r1())),
           path + " is not in left_trash exactly when it left the trash: " + first.out);
  }
  // The run is named, whatever point it stopped at, with its counts.
  const Json runs = field(report, "stopped_runs");
  expect(runs.size() == 1 && text(runs[0], "run_id") == "run-killed",
         "the run is not named: " + first.out);
  if (runs.size() == 1) {
    uint64_t counted = 0;
    for (const char* count : {"trashed", "skipped", "failed", "indeterminate"})
      counted += field(runs[0], count).get<uint64_t>();
    expect(counted == 5, "the run's counts do not add up to its 5 items: " + first.out);
  }
  // r1's reason is what this look found.
  const Json unresolved = field(report, "unresolved");
  if (r1_reason.empty()) {
    expect(unresolved.empty(), "nothing should be unresolved: " + first.out);
  } else {
    expect(unresolved.size() == 1 && text(unresolved[0], "path") == l.r1() &&
               text(unresolved[0], "reason").find(r1_reason) != std::string::npos,
           "r1's reason is not \"" + r1_reason + "\": " + first.out);
  }
  if (r1_beside) {
    const std::string beside = l.sub + "/r1 (recovered).jpg";
    // Its row says where the photo is now.
    bool named_beside = false;
    for (const Json& item : field(report, "items"))
      if (text(item, "path") == l.r1()) named_beside = text(item, "new_name") == beside;
    expect(named_beside, "r1's row does not say it is now at " + beside + ": " + first.out);
    expect(
        fs::exists(beside) && quendry::testing::inode_of(beside) != 0 && read_file(beside) == "one",
        beside + " is not the photo");
  }
  out += check_names(l);

  Json last = report;
  if (after == TrashAfter::OtherAtNameThenRemoved) {
    // The other file goes: the reason follows the disk.
    if (name_taken && read_file(l.r1()) == "another photo") fs::remove(l.r1());
    auto second = l.start(command_line("recovery_report"));
    last = answer_of(second, "OK", "recovery_report");
    const Json still = field(last, "unresolved");
    if (!r1_reason.empty())
      expect(still.size() == 1 && text(still[0], "reason") == kGone,
             "the second reason is not what the disk shows now: " + second.out);
    expect(field(last, "stopped_runs").empty(), "the run is named twice: " + second.out);
    out += check_names(l);
  }

  // What stays unresolved takes one word from the person, then the library scans again (with
  // nothing unresolved, the gate has nothing to refuse).
  const std::vector<std::string> paths = unresolved_paths(last);
  expect(field(last, "indeterminate") == paths.size(), "indeterminate: " + json_dump(last));
  if (paths.empty()) return out;
  auto scan =
      l.start(command_line("resolve_unresolved", json_dump(Json{{"paths", paths}})) + kScan);
  expect(scanned(scan), "no scan: " + scan.out);
  out += check_names(l);
  return out;
}

// The points up to the first photo's record: a call in flight, or none made yet.
const char* const kPointsBeforeARecord[] = {
    "after_plan_journalled",      "before_trashing_state",
    "after_trashing_state",       "after_safety_link",
    "after_trash_info",           "after_trash_rename",
    "before_safety_link_removed", "after_os_trash_before_record"};
// The points after it, through the last item: r3 moved, then e3 skipped, the run's last write
// before its end.
const char* const kPointsAfterARecord[] = {"after_trashed_recorded",   "before_skipped_state",
                                           "after_skipped_state",      "before_binding_skip_state",
                                           "after_binding_skip_state", "after_trashed_recorded:2",
                                           "after_skipped_state:2",    "before_run_end_recorded"};

// Killed at each point a run can reach, with the trash kept or emptied before the next start.
template <size_t N>
void check_points(const char* const (&points)[N]) {
  for (const char* point : points) {
    for (TrashAfter after : {TrashAfter::Kept, TrashAfter::Emptied}) {
      SCOPED_TRACE(std::string(point) + ", " + trash_after_name(after));
      EXPECT_EQ(check_killed_run(point, after), "");
    }
  }
}

TEST(UnresolvedRunTest, ARunKilledBeforeAPhotoWasRecordedIsReportedAsTheDiskShowsIt) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  check_points(kPointsBeforeARecord);
}

TEST(UnresolvedRunTest, ARunKilledAfterAPhotoWasRecordedIsReportedAsTheDiskShowsIt) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  check_points(kPointsAfterARecord);
}

// Another file at the first photo's name once the trash was emptied, and then gone again: where
// the photo reached the trash (its call in flight, or recorded).
TEST(UnresolvedRunTest, AnotherFileAtThePhotosNameIsReportedAsTheDiskShowsIt) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (const char* point : {"after_trash_rename", "before_safety_link_removed",
                            "after_os_trash_before_record", "after_trashed_recorded"}) {
    for (TrashAfter after : {TrashAfter::EmptiedOtherAtName, TrashAfter::OtherAtNameThenRemoved}) {
      SCOPED_TRACE(std::string(point) + ", " + trash_after_name(after));
      EXPECT_EQ(check_killed_run(point, after), "");
    }
  }
}

// A run that finished and handed its report back is not reported again; nor is a run of a journal
// written before runs recorded their end. A run of the same journal after it is.
TEST(UnresolvedRunTest, OnlyRunsWhoseResultWasNeverShownAreReported) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  Library l(scratch / "vol");
  auto whole = run_dev({"run-plan", l.lib}, l.env(), l.plan);
  ASSERT_EQ(whole.exit_code, 0) << whole.out;
  auto after_whole = l.start(command_line("recovery_report"));
  EXPECT_EQ(field(answer_of(after_whole, "OK", "recovery_report"), "stopped_runs"), Json::array())
      << after_whole.out;
  EXPECT_EQ(field(answer_of(after_whole, "OK", "recovery_report"), "in_trash"), Json::array())
      << after_whole.out;
  EXPECT_EQ(run_dev({"journal", "runs", l.lib}, l.env()).out,
            "{\"run_id\":\"run-killed\",\"ended_by\":\"report_handed\"}\n");

  // Killed after its last item, in a journal that an older program wrote: no record of any end.
  Library again(scratch / "vol2");
  ASSERT_EQ(again.kill_at("before_run_end_recorded"), "");
  std::vector<std::string> journals;
  for (const auto& e : fs::directory_iterator(again.home + "/state/brevalith/journals"))
    if (e.path().extension() == ".db") journals.push_back(e.path().string());
  ASSERT_EQ(journals.size(), 1u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(journals[0].c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "DROP TABLE run_ends", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto older = again.start(command_line("recovery_report"));
  const Json older_report = answer_of(older, "OK", "recovery_report");
  EXPECT_EQ(field(older_report, "stopped_runs"), Json::array()) << older.out;
  EXPECT_EQ(field(older_report, "in_trash"), Json::array()) << older.out;

  // The next run of this journal, killed after its last item, is the one reported.
  write_file(again.sub + "/r4.jpg", "four");
  write_file(again.lib + "/s4.jpg", "four");
  const Json next_plan{{"run_id", "run-next"},
                       {"groups",
                        {{{"group_id", "g4"},
                          {"tier", "verified"},
                          {"survivor", reviewed_json(again.lib + "/s4.jpg")},
                          {"survivor_reason", "oldest"},
                          {"removals", {reviewed_json(again.sub + "/r4.jpg")}}}}}};
  auto next = run_dev({"run-plan", again.lib, "--crash-at", "before_run_end_recorded"}, again.env(),
                      json_dump(next_plan));
  ASSERT_EQ(next.signal, SIGKILL) << next.out;
  auto newer = again.start(command_line("recovery_report"));
  const Json newer_report = answer_of(newer, "OK", "recovery_report");
  const Json runs = field(newer_report, "stopped_runs");
  ASSERT_EQ(runs.size(), 1u) << newer.out;
  EXPECT_EQ(text(runs[0], "run_id"), "run-next");
  EXPECT_EQ(field(runs[0], "trashed"), 1);
  EXPECT_EQ(paths_in(field(newer_report, "in_trash")), std::set<std::string>{again.sub + "/r4.jpg"})
      << newer.out;
  // How each run's end came to be recorded.
  EXPECT_EQ(run_dev({"journal", "runs", again.lib}, again.env()).out,
            "{\"run_id\":\"run-killed\",\"ended_by\":\"before_the_record\"}\n"
            "{\"run_id\":\"run-next\",\"ended_by\":\"recovery_report\"}\n");
}

// The person's word on a library whose folder is not there is refused; the file stays unresolved
// until the folder is back and the word given again.
TEST(UnresolvedRunTest, APersonsWordOnAMissingLibraryIsRefused) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  Library l(scratch / "vol");
  ASSERT_EQ(l.kill_at("after_os_trash_before_record"), "");
  l.empty_trash();
  ASSERT_EQ(unresolved_paths(
                answer_of(l.start(command_line("recovery_report")), "OK", "recovery_report")),
            std::vector<std::string>{l.r1()});
  const std::string journal = l.journal_dump();
  fs::rename(l.lib, l.top + "/away");
  auto refused = l.start(command_line("resolve_unresolved", json_dump(Json{{"paths", {l.r1()}}})));
  const Json error = answer_of(refused, "ERR", "resolve_unresolved");
  EXPECT_EQ(field(error, "kind"), "ExecutionFailed") << refused.out;
  EXPECT_EQ(text(error, "message"),
            "the library folder " + l.lib +
                " is not there — connect its disk or put the folder back, then try again");
  fs::rename(l.top + "/away", l.lib);
  EXPECT_EQ(l.journal_dump(), journal);
  auto back = l.start(command_line("recovery_report") + kScan);
  EXPECT_EQ(unresolved_paths(answer_of(back, "OK", "recovery_report")),
            std::vector<std::string>{l.r1()})
      << back.out;
  EXPECT_FALSE(scanned(back));
}

}  // namespace
}  // namespace quendry::commands
