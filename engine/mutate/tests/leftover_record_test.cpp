// A run killed (SIGKILL) once its trash call had written the photo's .trashinfo record and before
// the photo moved: the record is left in the trash with no file. The recovery pass, in a fresh
// process, finds the photo at its own name and deletes that record, so that the trash holds no
// record without its file and the next photo of that name goes in under its own name, not
// "<stem>.2.<ext>". A record that is not surely the one that call wrote is left alone.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_recovery.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/tests/plan_fixture.h"
#include "engine/platform/json_text.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

namespace fs = std::filesystem;
using quendry::testing::read_file;
using quendry::testing::run_dev;
using quendry::testing::Scratch;
using quendry::testing::write_file;
using testing::reviewed_now;

constexpr std::string_view kAtName =
    "the run stopped before it recorded what became of the photo; the photo was found at its own "
    "name, unchanged — nothing is left to do";

Json reviewed_json(const ReviewedFile& f) {
  return Json{{"path", f.path},
              {"file_id", f.file_id},
              {"content_hash", f.content_hash},
              {"size_bytes", f.size_bytes},
              {"mtime_ns", f.mtime_ns},
              {"decided_by_human", true}};
}

// A library of one group on the volume that begins at `top`: s1 stays and r1, a copy of it, goes.
// Its journal and home trash live under `home`: `top` itself for a run that uses the home trash,
// another volume for one that uses the volume's own .Trash-<uid>.
struct World {
  std::string top, home, lib, r1, trash, plan;

  World(const std::string& top_, const std::string& home_)
      : top(top_),
        home(home_),
        lib(top_ + "/lib"),
        r1(lib + "/r1.jpg"),
        trash(top_ == home_ ? home_ + "/data/Trash"
                            : top_ + "/.Trash-" + std::to_string(::geteuid())) {
    write_file(lib + "/s1.jpg", "photo one");
    write_file(r1, "photo one");
    Json group{{"group_id", "g1"},
               {"tier", "verified"},
               {"survivor", reviewed_json(reviewed_now(lib + "/s1.jpg"))},
               {"survivor_reason", "oldest"},
               {"removals", {reviewed_json(reviewed_now(r1))}}};
    plan = json_dump(Json{{"run_id", "run-killed"}, {"groups", {group}}});
  }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home + "/home"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_STATE_HOME", home + "/state"}};
  }

  std::string info(const std::string& entry) const {
    return trash + "/info/" + entry + ".trashinfo";
  }
  std::string file(const std::string& entry) const { return trash + "/files/" + entry; }
  // What the run's call wrote as Path=: absolute in the home trash, from the top in a volume's.
  std::string path_value(const std::string& name) const {
    return top == home ? lib + "/" + name : "lib/" + name;
  }

  // The run, killed right after its call wrote the record; "" when it was.
  std::string kill_after_trash_info() const {
    auto run = run_dev({"run-plan", lib, "--crash-at", "after_trash_info"}, env(), plan);
    return run.signal == SIGKILL ? "" : "the run was not killed: " + run.out + run.err;
  }

  // The recovery pass in a fresh process: the detail it wrote for r1 as a skipped item, or why
  // there is none.
  std::string recover_r1() const {
    auto pass = run_dev({"journal", "recover", lib}, env());
    if (pass.exit_code != 0) return "the pass failed: " + pass.out + pass.err;
    for (const std::string& line : pass.lines()) {
      const Json row = Json::parse(line, nullptr, false);
      if (row.is_object() && row.value("path", "") == r1)
        return row.value("now", "") == "skipped" ? row.value("detail", "")
                                                 : "r1 is now " + row.value("now", "");
    }
    return "the pass did not settle r1: " + pass.out;
  }

  // The trash's records that have no file beside them.
  std::vector<std::string> records_without_file() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash + "/info", ec)) {
      const std::string name = e.path().filename().string();
      const std::string entry = name.substr(0, name.size() - std::string_view(".trashinfo").size());
      struct stat st {};
      if (::lstat(file(entry).c_str(), &st) != 0) out.push_back(name);
    }
    return out;
  }

  // The next trash call of r1, in a fresh process: the entry it got, or why there is none.
  std::string trash_r1_again() const {
    auto call = run_dev({"trash", r1}, env());
    const Json line = Json::parse(call.out, nullptr, false);
    if (!line.is_object() || !line["trash_entry"].is_string()) return "not trashed: " + call.out;
    return line["trash_entry"].get<std::string>();
  }
};

// What is done before the run or to the record the killed call left, and whether the pass
// deletes that record. `arrange` answers "" when done, or "SKIP <why>".
struct Case {
  const char* what;
  std::function<std::string(World&)> before_run;
  std::function<std::string(World&)> arrange;
  const char* record;  // the record the killed call left (an entry's name + .trashinfo)
  bool deleted;
  const char* next_entry;  // the entry the next call of r1 takes when the record was deleted
};

std::string nothing(World&) {
  return "";
}

// Sets the record's modification time `seconds` away from now.
std::string record_time_moved(World& w, const std::string& entry, int seconds) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec times[2] = {now, {now.tv_sec + seconds, 0}};
  return ::utimensat(AT_FDCWD, w.info(entry).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0
             ? ""
             : "utimensat failed";
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"the record the call left", nothing, nothing, "r1.jpg", true, "r1.jpg"},
      {"the record the call left beside an earlier photo of that name",
       [](World& w) {
         write_file(w.file("r1.jpg"), "an earlier photo");
         write_file(w.info("r1.jpg"), "[Trash Info]\nPath=" + w.path_value("r1.jpg") +
                                          "\nDeletionDate=2024-01-01T00:00:00\n");
         ::chmod(w.info("r1.jpg").c_str(), 0600);
         return std::string();
       },
       nothing, "r1.2.jpg", true, "r1.2.jpg"},
      {"a record of another path", nothing,
       [](World& w) {
         write_file(w.info("r1.jpg"), "[Trash Info]\nPath=" + w.path_value("other.jpg") +
                                          "\nDeletionDate=2024-01-01T00:00:00\n");
         return std::string();
       },
       "r1.jpg", false, nullptr},
      {"a symbolic link to a record", nothing,
       [](World& w) {
         const std::string moved = w.top + "/record.trashinfo";
         fs::rename(w.info("r1.jpg"), moved);
         fs::create_symlink(moved, w.info("r1.jpg"));
         return std::string();
       },
       "r1.jpg", false, nullptr},
      {"a record older than the run", nothing,
       [](World& w) { return record_time_moved(w, "r1.jpg", -3600); }, "r1.jpg", false, nullptr},
      {"a record newer than the pass's lease", nothing,
       [](World& w) { return record_time_moved(w, "r1.jpg", 3600); }, "r1.jpg", false, nullptr},
      {"a record others may read", nothing,
       [](World& w) { return ::chmod(w.info("r1.jpg").c_str(), 0644) == 0 ? "" : "chmod failed"; },
       "r1.jpg", false, nullptr},
      {"a record of another user", nothing,
       [](World& w) -> std::string {
         if (::geteuid() != 0) return "SKIP only root can give a file to another user";
         return ::lchown(w.info("r1.jpg").c_str(), 65534, 65534) == 0 ? "" : "lchown failed";
       },
       "r1.jpg", false, nullptr},
      {"a record whose file is in the trash", nothing,
       [](World& w) {
         write_file(w.file("r1.jpg"), "another photo");
         return std::string();
       },
       "r1.jpg", false, nullptr},
  };
  return all;
}

// One case, from the kill to the next call; "" when all went as it should.
std::string check_case(World& w, const Case& c) {
  std::string out;
  auto expect = [&out](bool ok, const std::string& what) {
    if (!ok) out += what + "; ";
  };
  if (std::string why = c.before_run(w); !why.empty()) return why;
  if (std::string why = w.kill_after_trash_info(); !why.empty()) return why;
  struct stat st {};
  if (::lstat(w.info(c.record).c_str(), &st) != 0)
    return "the call left no record " + w.info(c.record);
  if (std::string why = c.arrange(w); !why.empty()) return why;
  struct stat arranged {};
  ::lstat(w.info(c.record).c_str(), &arranged);
  const std::string bytes = read_file(w.info(c.record));

  const std::string detail = w.recover_r1();
  expect(detail.rfind(kAtName, 0) == 0, "the pass did not find r1 at its name: " + detail);
  expect(read_file(w.r1) == "photo one", "r1 is not at its name");
  if (c.deleted) {
    expect(::lstat(w.info(c.record).c_str(), &st) != 0 && errno == ENOENT,
           "the record is still there");
    expect(w.records_without_file().empty(), "a record without its file is left");
    expect(detail.find("was deleted") != std::string::npos,
           "the detail does not say so: " + detail);
    const std::string entry = w.trash_r1_again();
    expect(entry == w.file(c.next_entry), "the next call took " + entry);
  } else {
    // Left as it was, and the report as it would be without the record.
    expect(::lstat(w.info(c.record).c_str(), &st) == 0 && st.st_ino == arranged.st_ino &&
               st.st_mode == arranged.st_mode && st.st_uid == arranged.st_uid &&
               read_file(w.info(c.record)) == bytes,
           "the record changed");
    expect(detail == kAtName, "the detail is not the one of a photo at its name: " + detail);
  }
  return out;
}

TEST(LeftoverTrashRecordKillTest, ARecordTheKilledCallLeftGoesAndNoOtherDoes) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    World w(scratch / "vol", scratch / "vol");
    const std::string why = check_case(w, c);
    if (why.rfind("SKIP", 0) == 0) continue;
    EXPECT_EQ(why, "");
  }
}

// The same with a volume's own .Trash-<uid>, whose records name the photo from the volume's top.
TEST(LeftoverTrashRecordKillTest, ARecordLeftInAVolumesOwnTrashGoesAndNoOtherDoes) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  const std::string vol = scratch / "vol";
  const std::string report =
      quendry::testing::in_child_with_disk(scratch / "vol.img", vol, [&]() -> std::string {
        std::string out;
        int k = 0;
        for (const Case& c : cases()) {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(vol, ec)) fs::remove_all(entry.path());
          World w(vol, scratch / ("home-" + std::to_string(k++)));
          const std::string why = check_case(w, c);
          if (!why.empty() && why.rfind("SKIP", 0) != 0)
            out += std::string(c.what) + ": " + why + "\n";
        }
        return out;
      });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// A record that cannot be deleted is no failure of the pass: the photo is settled at its name as
// it would be without the record, and the record stays.
TEST(LeftoverTrashRecordKillTest, ARecordThatCannotBeDeletedLeavesThePassAsItWas) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  World w(scratch / "vol", scratch / "vol");
  ASSERT_EQ(w.kill_after_trash_info(), "");
  ASSERT_TRUE(fs::exists(w.info("r1.jpg")));

  std::vector<std::unique_ptr<quendry::testing::ScopedEnv>> env;
  for (const auto& [name, value] : w.env())
    env.push_back(std::make_unique<quendry::testing::ScopedEnv>(name.c_str(), value));
  const std::string anchor = w.lib + "/" + std::string(kJournalAnchorName);
  auto lease = acquire_run_lease(anchor);
  ASSERT_TRUE(lease.ok()) << mutate_error_display(lease.error());
  auto journal = open_journal(anchor, "recovery-1");
  ASSERT_TRUE(journal.ok()) << journal.error().text();
  sys::Table t = sys::real_table();
  t.unlinkat = [](int dirfd, const char* path, int flags) {
    if (std::string_view(path).ends_with(".trashinfo")) {
      errno = EROFS;
      return -1;
    }
    return sys::real_table().unlinkat(dirfd, path, flags);
  };
  Result<std::vector<RecoveredRow>, JournalError> rows = std::vector<RecoveredRow>{};
  {
    sys::ScopedTable scoped(t);
    rows = run_recovery(*journal, *lease);
  }
  ASSERT_TRUE(rows.ok()) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].path, w.r1);
  EXPECT_EQ((*rows)[0].now, JournalItemState::Skipped);
  EXPECT_EQ((*rows)[0].detail, kAtName);
  EXPECT_TRUE(fs::exists(w.info("r1.jpg")));
  EXPECT_EQ(read_file(w.r1), "photo one");
}

}  // namespace
}  // namespace quendry::mutate
