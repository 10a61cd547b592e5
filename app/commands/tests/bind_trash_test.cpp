// A library reached only through a bind mount of one of its disk's folders. A run through such a
// bind puts its photos in the bind's own trash (at the bind's root); a run through the disk's own
// mount puts them in the trash at the disk's top (on btrfs, at the top of the subvolume that holds
// the library), which the bind cannot reach. The recovery report says what it can see: a photo
// deleted from the trash the run used, which the bind reaches, left the trash, and its run is
// named once; a photo whose trash lies beyond the bind may still be there, and the words name that
// trash folder at that top, which only a mount of the top shows. A journal written before runs
// recorded which trash a photo went to keeps the answer it had. Real volumes on loop devices, in
// a child with mounts of its own; skipped where that cannot be had.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/tests/disk_library.h"
#include "app/commands/tests/disk_start.h"
#include "engine/platform/path_components.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands::testing {
namespace {

namespace fs = std::filesystem;
using quendry::testing::LoopImage;
using quendry::testing::Scratch;

// Binds `folder` at `at` (made when missing); false when the kernel refuses.
bool bind_at(const std::string& folder, const std::string& at) {
  fs::create_directories(at);
  return ::mount(folder.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// What the person does with the photo in the trash the run used, before the next start.
enum class Then {
  Kept,
  Deleted,  // its file and its record deleted, as the words for that trash folder say
  // The same, in a journal written before runs recorded which trash a photo went to.
  DeletedInAnOlderJournal,
};

// A run through a bind mount of the library's folder, the disk's own mount gone first, killed once
// its photo's move to the trash was recorded; then `then`, and two reports through the bind.
std::string a_run_through_the_bind_alone(const Scratch& scratch, Then then) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary disk(home, scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 1); !why.empty()) return why;
  const std::string at = scratch / "media/BIND";
  if (!bind_at(disk.library(), at)) return "SKIP bind mount refused";
  if (std::string why = disk.unplug(); !why.empty()) return why;
  if (std::string why =
          kill_run(home, at, Reading::Today, "g0", "run-bind", "after_trashed_recorded");
      !why.empty())
    return why;
  const std::string trash = at + "/.Trash-" + std::to_string(::geteuid());
  if (!fs::exists(trash + "/files/1.jpg"))
    return "the run did not put the photo in the bind's own trash";
  if (then != Then::Kept) {
    fs::remove(trash + "/files/1.jpg");
    fs::remove(trash + "/info/1.jpg.trashinfo");
  }
  if (then == Then::DeletedInAnOlderJournal) {
    const auto journals = journals_below(home);
    if (journals.size() != 1) return "not one journal";
    sqlite3* db = nullptr;
    const bool dropped =
        sqlite3_open(journals[0].c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "DROP TABLE item_trashes", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!dropped) return "the journal has no record of the trash the run used";
  }

  const std::string photo = at + "/g0/1.jpg";
  const std::vector<std::string> one = {photo};
  const std::vector<std::string> none;
  const std::vector<std::string> run = {"run-bind"};
  std::string out;
  for (int look = 1; look <= 2; ++look) {
    const std::string said = "report " + std::to_string(look) + ": ";
    const Json report = recovery_report_at(home, at);
    if (!report.is_object()) return out + said + "no report";
    const bool first = look == 1;
    switch (then) {
      case Then::Kept:
        out += unless(paths_of(report, "in_trash") == (first ? one : none),
                      said + "the photo is not in the trash: " + report.dump());
        break;
      case Then::Deleted:
        out += unless(paths_of(report, "left_trash") == (first ? one : none),
                      said + "the photo is not said to have left the trash: " + report.dump());
        break;
      case Then::DeletedInAnOlderJournal:
        // Nothing tells which trash the photo went to: the disk's top may hold it.
        out += unless(paths_of(report, "out_of_reach") == one,
                      said + "the photo is not out of reach: " + report.dump());
        break;
    }
    if (then != Then::DeletedInAnOlderJournal)
      out += unless(paths_of(report, "out_of_reach").empty(),
                    said + "the photo is said to be out of reach: " + report.dump());
    // A run is named once, unless a photo of it may lie in a trash beyond reach.
    out += unless(
        stopped_run_ids(report) == (first || then == Then::DeletedInAnOlderJournal ? run : none),
        said + "the runs named: " + report.dump());
    out += unless(report["unresolved"].empty(), said + "unresolved: " + report.dump());
  }
  return out.empty() ? "ok" : out;
}

TEST(BindTrashTest, APhotoTheRunPutInTheBindsOwnTrashIsLookedForThere) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (Then then : {Then::Kept, Then::Deleted, Then::DeletedInAnOlderJournal}) {
    SCOPED_TRACE(then == Then::Kept      ? "kept in the trash"
                 : then == Then::Deleted ? "deleted from the trash"
                                         : "deleted, in a journal written before the record");
    Scratch scratch;
    EXPECT_CHILD_OK(
        quendry::testing::in_child([&] { return a_run_through_the_bind_alone(scratch, then); }));
  }
}

enum class RunDisk { Ext4, BtrfsSubvolume };

// Runs killed through the disk's own mount: g0's once its move to the trash was recorded, g1's
// with its move in flight. Then the library is reached only through a bind mount of its folder,
// and the report's words for both name the trash folder at the top that holds the run's trash.
std::string runs_killed_then_reached_through_a_bind(const Scratch& scratch, RunDisk kind) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  std::vector<quendry::testing::LoopDevice> held;
  std::optional<DiskLibrary> stick;
  std::string mount_point, library;
  if (kind == RunDisk::Ext4) {
    stick.emplace(home, scratch / "media", scratch / "stick.img");
    if (std::string why = stick->make("STICK", 3, 2); !why.empty()) return why;
    library = stick->library();
    mount_point = parent_folder(library);
  } else {
    // A btrfs data disk as it is usually mounted: its subvolume alone, with subvol=.
    auto image = LoopImage::make(scratch / "btrfs.img", 128u << 20, "btrfs", {"-q", "-f"});
    const std::string top = scratch / "top";
    auto device = image ? image->mount_at(top) : std::nullopt;
    if (!device) return "mount failed";
    if (!quendry::testing::make_btrfs_subvolume(top, "sv")) return "subvolume create refused";
    mount_point = scratch / "media/DISK";
    fs::create_directories(mount_point);
    if (::mount(device->path().c_str(), mount_point.c_str(), "btrfs", 0, "subvol=sv") != 0 ||
        !quendry::testing::unmount(top))
      return "subvol= mount failed";
    held.push_back(std::move(*device));
    library = mount_point + "/Photos";
    write_pairs(library, {"g0", "g1"}, 17);
  }
  for (const auto& [folder, point] :
       {std::pair{"g0", "after_trashed_recorded"}, std::pair{"g1", "after_trash_rename"}})
    if (std::string why =
            kill_run(home, library, Reading::Today, folder, std::string("run-") + folder, point);
        !why.empty())
      return std::string(point) + ": " + why;
  const std::string uid = std::to_string(::geteuid());
  for (const char* folder : {"g0", "g1"})
    if (fs::exists(library + "/" + folder + "/1.jpg") ||
        !fs::exists(mount_point + "/.Trash-" + uid + "/files/1.jpg"))
      return std::string(folder) + ": the photo is not in the trash at the mount's top";
  const std::string at = scratch / "media/BIND";
  if (!bind_at(library, at)) return "SKIP bind mount refused";
  if (!quendry::testing::unmount(mount_point)) return "unmount failed";

  const Json report = recovery_report_at(home, at);
  if (!report.is_object()) return "no report";
  std::string out;
  out += unless(paths_of(report, "out_of_reach") == std::vector<std::string>{at + "/g0/1.jpg"},
                "g0 is not out of reach: " + report.dump());
  out += unless(paths_of(report, "unresolved") == std::vector<std::string>{at + "/g1/1.jpg"},
                "g1 is not unresolved: " + report.dump());
  const std::string place =
      std::string("the folder .Trash-") + uid + " (or .Trash/" + uid + ") at the top of " +
      (kind == RunDisk::Ext4 ? "that disk" : "the btrfs subvolume that holds the library") +
      ", which only a mount of that top shows";
  std::vector<std::string> words;
  for (const Json& photo : list_of(report, "out_of_reach"))
    words.push_back(photo["detail"].get<std::string>());
  for (const Json& photo : list_of(report, "unresolved"))
    words.push_back(photo["reason"].get<std::string>());
  for (const std::string& said : words) {
    out += unless(said.find(at + " shows only a folder of its disk") != std::string::npos,
                  "the words do not name the bind: " + said);
    out += unless(said.find(place) != std::string::npos,
                  "the words do not say " + place + ": " + said);
    for (const char* unsaid : {"that disk's Trash", "the whole disk"})
      out += unless(said.find(unsaid) == std::string::npos,
                    std::string("the words say \"") + unsaid + "\": " + said);
  }
  return out.empty() ? "ok" : out;
}

TEST(BindTrashTest, TheWordsForATrashBeyondTheBindNameItsFolderAtTheTopThatHoldsIt) {
  for (RunDisk kind : {RunDisk::Ext4, RunDisk::BtrfsSubvolume}) {
    const char* fs_type = kind == RunDisk::Ext4 ? "ext4" : "btrfs";
    SCOPED_TRACE(fs_type);
    if (auto why = LoopImage::why_not(fs_type); !why.empty()) GTEST_SKIP() << why;
    if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
    Scratch scratch;
    EXPECT_CHILD_OK(quendry::testing::in_child(
        [&] { return runs_killed_then_reached_through_a_bind(scratch, kind); }));
  }
}

}  // namespace
}  // namespace quendry::commands::testing
