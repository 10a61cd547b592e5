// A library reached only through a bind mount of one of its disk's folders. A run through such a
// bind puts its photos in the bind's own trash (at the bind's root); a run through the disk's own
// mount puts them in the trash at the disk's top (on btrfs, at the top of the subvolume that holds
// the library), which the bind cannot reach. The recovery report says what it can see: a photo
// deleted from the trash the run used, which the bind reaches, left the trash, and its run is
// named once, and so does a photo whose whole trash folder was deleted where the bind shows its
// place; the same holds for a photo whose move was in flight, since the run records, before the
// call, the trash the call will use. A photo whose trash lies beyond the bind may still be there,
// and the words name that trash folder at that top, which only a mount of the top shows. A
// journal written before runs recorded which trash a photo went to keeps the answer it had. Real
// volumes on loop devices, in a child with mounts of its own; skipped where that cannot be had.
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

// Where the run was killed: once its photo's move to the trash was recorded, or with its move in
// flight, the photo in the trash and the record not yet written; in flight either into the bind's
// trash folder as an earlier run left it, or into one the call made (none was there before).
enum class Killed { AfterTrashedRecorded, InFlight, InFlightIntoANewTrash };

const char* killed_name(Killed killed) {
  switch (killed) {
    case Killed::AfterTrashedRecorded:
      return "killed once its move was recorded";
    case Killed::InFlight:
      return "killed with its move in flight";
    case Killed::InFlightIntoANewTrash:
      return "killed with its move in flight, into a trash folder the call made";
  }
  return "";
}

// What the person does with the photo in the trash the run used, before the next start.
enum class Then {
  Kept,
  Deleted,  // its file and its record deleted, as the words for that trash folder say
  // The same, in a journal written before runs recorded which trash a photo went to.
  DeletedInAnOlderJournal,
  // The whole trash folder deleted, as people do to free space.
  TrashFolderDeleted,
  // The same, and a new trash folder made in its place (by the desktop, or by another run).
  TrashFolderDeletedAndMadeAgain,
};

const char* then_name(Then then) {
  switch (then) {
    case Then::Kept:
      return "kept in the trash";
    case Then::Deleted:
      return "deleted from the trash";
    case Then::DeletedInAnOlderJournal:
      return "deleted, in a journal written before the record";
    case Then::TrashFolderDeleted:
      return "the whole trash folder deleted";
    case Then::TrashFolderDeletedAndMadeAgain:
      return "the whole trash folder deleted, and a new one made";
  }
  return "";
}

// What the report says of the photo.
enum class Answer { InTrash, LeftTrash, OutOfReach, Unresolved };

// Whether its move was recorded or in flight, the run's photo is answered alike, where the run
// recorded the trash its call would use. Where nothing tells which trash that is (a journal written
// before runs recorded it, or a call that made its trash folder), a photo gone from the trash may
// lie in the trash at the disk's top, beyond the bind: one in flight stays unresolved, and one
// recorded trashed is held out of reach.
Answer answer_for(Killed killed, Then then) {
  if (then == Then::Kept) return Answer::InTrash;
  const bool in_flight = killed != Killed::AfterTrashedRecorded;
  const bool trash_recorded =
      then != Then::DeletedInAnOlderJournal && killed != Killed::InFlightIntoANewTrash;
  if (trash_recorded) return Answer::LeftTrash;
  return in_flight ? Answer::Unresolved : Answer::OutOfReach;
}

// A run through a bind mount of the library's folder, the disk's own mount gone first, killed
// `killed`; then `then`, and two reports through the bind, which say answer_for(killed, then).
std::string a_run_through_the_bind_alone(const Scratch& scratch, Killed killed, Then then) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary disk(home, scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 1); !why.empty()) return why;
  const std::string at = scratch / "media/BIND";
  if (!bind_at(disk.library(), at)) return "SKIP bind mount refused";
  if (std::string why = disk.unplug(); !why.empty()) return why;
  const std::string trash = at + "/.Trash-" + std::to_string(::geteuid());
  // As an earlier run through the bind leaves it.
  if (killed == Killed::InFlight)
    for (const char* part : {"/files", "/info"}) fs::create_directories(trash + part);
  const char* point = killed == Killed::AfterTrashedRecorded ? "after_trashed_recorded"
                                                             : "after_os_trash_before_record";
  if (std::string why = kill_run(home, at, Reading::Today, "g0", "run-bind", point); !why.empty())
    return why;
  if (!fs::exists(trash + "/files/1.jpg"))
    return "the run did not put the photo in the bind's own trash";
  switch (then) {
    case Then::Kept:
      break;
    case Then::Deleted:
    case Then::DeletedInAnOlderJournal:
      fs::remove(trash + "/files/1.jpg");
      fs::remove(trash + "/info/1.jpg.trashinfo");
      break;
    case Then::TrashFolderDeleted:
      fs::remove_all(trash);
      break;
    case Then::TrashFolderDeletedAndMadeAgain:
      fs::remove_all(trash);
      for (const char* part : {"/files", "/info"}) fs::create_directories(trash + part);
      break;
  }
  if (then == Then::DeletedInAnOlderJournal) {
    const auto journals = journals_below(home);
    if (journals.size() != 1) return "not one journal";
    // A run killed once its move was recorded has recorded its trash; one killed with its move in
    // flight had none to record before runs recorded the trash their call would use.
    const char* drop = killed == Killed::AfterTrashedRecorded ? "DROP TABLE item_trashes"
                                                              : "DROP TABLE IF EXISTS item_trashes";
    sqlite3* db = nullptr;
    const bool dropped = sqlite3_open(journals[0].c_str(), &db) == SQLITE_OK &&
                         sqlite3_exec(db, drop, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!dropped) return "the journal has no record of the trash the run used";
  }

  const std::vector<std::string> one = {at + "/g0/1.jpg"};
  const std::vector<std::string> none;
  const std::vector<std::string> run = {"run-bind"};
  const Answer answer = answer_for(killed, then);
  std::string out;
  for (int look = 1; look <= 2; ++look) {
    const std::string said = "report " + std::to_string(look) + ": ";
    const Json report = recovery_report_at(home, at);
    if (!report.is_object()) return out + said + "no report";
    // A photo in the trash, or one that left it, is said once; one out of reach keeps its run open
    // and is said at every report; an unresolved one is said until the person checks it.
    const bool first = look == 1;
    auto said_in = [&](const char* list, bool every_time) {
      out += unless(paths_of(report, list) == (every_time || first ? one : none),
                    said + "the photo is not said in " + list + ": " + report.dump());
    };
    switch (answer) {
      case Answer::InTrash:
        said_in("in_trash", false);
        break;
      case Answer::LeftTrash:
        said_in("left_trash", false);
        break;
      case Answer::OutOfReach:
        said_in("out_of_reach", true);
        break;
      case Answer::Unresolved:
        said_in("unresolved", true);
        break;
    }
    for (const auto& [list, said_there] :
         {std::pair{"left_trash", Answer::LeftTrash}, std::pair{"out_of_reach", Answer::OutOfReach},
          std::pair{"unresolved", Answer::Unresolved}})
      if (answer != said_there)
        out += unless(paths_of(report, list).empty(),
                      said + "the photo is said in " + list + ": " + report.dump());
    out += unless(stopped_run_ids(report) == (first || answer == Answer::OutOfReach ? run : none),
                  said + "the runs named: " + report.dump());
  }
  return out.empty() ? "ok" : out;
}

TEST(BindTrashTest, APhotoTheRunPutInTheBindsOwnTrashIsLookedForThere) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (Killed killed :
       {Killed::AfterTrashedRecorded, Killed::InFlight, Killed::InFlightIntoANewTrash}) {
    SCOPED_TRACE(killed_name(killed));
    for (Then then : {Then::Kept, Then::Deleted, Then::DeletedInAnOlderJournal,
                      Then::TrashFolderDeleted, Then::TrashFolderDeletedAndMadeAgain}) {
      SCOPED_TRACE(then_name(then));
      Scratch scratch;
      EXPECT_CHILD_OK(quendry::testing::in_child(
          [&] { return a_run_through_the_bind_alone(scratch, killed, then); }));
    }
  }
}

// A run through a bind of the folder above the library puts its photo in the trash at that bind's
// root, above the library. That bind then goes, and the library is reached through a bind of its
// own folder: the run's trash lies beyond it, and the empty folder the first bind leaves holds no
// trash the run used. The photo stays out of reach, whether or not the person deleted that trash
// folder first, and its run stays open.
std::string a_run_through_a_bind_since_unmounted(const Scratch& scratch, bool trash_deleted) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary disk(home, scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 1); !why.empty()) return why;
  const std::string disk_top = parent_folder(disk.library());
  fs::create_directories(disk_top + "/Media");
  fs::rename(disk.library(), disk_top + "/Media/Photos");
  const std::string first = scratch / "media/FIRST";
  if (!bind_at(disk_top + "/Media", first)) return "SKIP bind mount refused";
  if (std::string why = disk.unplug(); !why.empty()) return why;
  const std::string run_library = first + "/Photos";
  if (std::string why =
          kill_run(home, run_library, Reading::Today, "g0", "run-bind", "after_trashed_recorded");
      !why.empty())
    return why;
  const std::string trash = first + "/.Trash-" + std::to_string(::geteuid());
  if (!fs::exists(trash + "/files/1.jpg"))
    return "the run did not put the photo in the first bind's own trash";
  if (trash_deleted) fs::remove_all(trash);
  const std::string at = scratch / "media/BIND";
  if (!bind_at(run_library, at)) return "SKIP bind mount refused";
  if (!quendry::testing::unmount(first)) return "unmount failed";

  const std::vector<std::string> one = {at + "/g0/1.jpg"};
  std::string out;
  for (int look = 1; look <= 2; ++look) {
    const std::string said = "report " + std::to_string(look) + ": ";
    const Json report = recovery_report_at(home, at);
    if (!report.is_object()) return out + said + "no report";
    out += unless(paths_of(report, "out_of_reach") == one,
                  said + "the photo is not out of reach: " + report.dump());
    out += unless(paths_of(report, "left_trash").empty(),
                  said + "the photo is said to have left the trash: " + report.dump());
    out += unless(stopped_run_ids(report) == std::vector<std::string>{"run-bind"},
                  said + "the run is not named again: " + report.dump());
  }
  return out.empty() ? "ok" : out;
}

TEST(BindTrashTest, AnUnmountedBindsEmptyMountPointHoldsNoTrashOfTheRun) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (bool trash_deleted : {false, true}) {
    SCOPED_TRACE(trash_deleted ? "the run's trash folder deleted first" : "the run's trash kept");
    Scratch scratch;
    EXPECT_CHILD_OK(quendry::testing::in_child(
        [&] { return a_run_through_a_bind_since_unmounted(scratch, trash_deleted); }));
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
