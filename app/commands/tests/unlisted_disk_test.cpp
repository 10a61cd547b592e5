// A library on a disk whose whole trash lies at the disk's mount point, though the GLib desktops'
// Trash does not list it: an ext4 disk mounted at /srv (a system place GLib passes over) and a
// btrfs subvolume mounted on its own with subvol= (a mount whose root is not its file system's
// top). A run killed while its photo was in the trash call is found in that trash by the next
// start, never said to be beyond reach, and the report, the plan and the run all name the trash
// folder, since only there can the person find the photos. The same disk mounted at /srv and also
// at /media/ann/A is listed through that second mount, and then nothing names the folder. Real
// volumes on loop devices, in a child with mounts of its own; skipped where that cannot be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/tests/disk_library.h"
#include "app/commands/tests/disk_start.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands::testing {
namespace {

namespace fs = std::filesystem;
using quendry::testing::LoopImage;
using quendry::testing::Scratch;

enum class Disk { Ext4AtSrv, BtrfsSubvolume, Ext4AtSrvAndMedia };

// Mounts the disk; answers the folder the disk's trash lies in (its mount point), or "" when it
// could not be mounted. The devices stay attached while `held` lives.
std::string mount_disk(Disk disk, const Scratch& scratch,
                       std::vector<quendry::testing::LoopDevice>& held) {
  if (disk == Disk::Ext4AtSrv || disk == Disk::Ext4AtSrvAndMedia) {
    auto image = LoopImage::make(scratch / "srv.img", 32u << 20, "ext4", {"-q", "-F", "-m", "0"});
    auto device = image ? image->mount_at("/srv") : std::nullopt;
    if (!device) return "";
    // Its second mount point on a tmpfs laid over /media, so that nothing is made in the system's
    // own folder.
    if (disk == Disk::Ext4AtSrvAndMedia &&
        (!quendry::testing::mount_tmpfs("/media") ||
         !quendry::testing::mount_device(*device, "ext4", "/media/ann/A")))
      return "";
    held.push_back(std::move(*device));
    return "/srv";
  }
  // A btrfs data disk as it is usually mounted: its subvolume alone, the file system's top
  // mounted nowhere.
  auto image = LoopImage::make(scratch / "btrfs.img", 128u << 20, "btrfs", {"-q", "-f"});
  const std::string top = scratch / "top";
  auto device = image ? image->mount_at(top) : std::nullopt;
  if (!device) return "";
  const bool made = quendry::testing::make_btrfs_subvolume(top, "data");
  const std::string at = scratch / "media/DATA";
  fs::create_directories(at);
  if (!made || ::mount(device->path().c_str(), at.c_str(), "btrfs", 0, "subvol=data") != 0 ||
      !quendry::testing::unmount(top))
    return "";
  held.push_back(std::move(*device));
  return at;
}

// `named`: whether the GLib desktops' Trash does not list the disk's trash, so that the report,
// the plan and the run name it.
std::string killed_on_a_disk(Disk disk, bool named, const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  std::vector<quendry::testing::LoopDevice> held;
  const std::string mount_point = mount_disk(disk, scratch, held);
  if (mount_point.empty()) return "the disk could not be mounted";
  const std::string library = mount_point + "/Photos";
  const std::string trash = mount_point + "/.Trash-" + std::to_string(::geteuid());
  const std::string folder = named ? trash : "";
  const std::string home = scratch / "home";
  write_pairs(library, {"g0", "g1"}, 41);
  if (std::string why =
          kill_run(home, library, Reading::Today, "g0", "run-killed", "after_trash_rename");
      !why.empty())
    return why;
  if (!fs::exists(trash + "/files/1.jpg")) return "the run did not leave the photo in " + trash;

  std::string out;
  const OneStart start = select_and_execute(home, library);
  out += report_names_the_photo_in_the_trash(start.report, library + "/g0/1.jpg");
  out += unless(start.report.is_object() && start.report["in_trash"].size() == 1 &&
                    start.report["in_trash"][0]["unlisted_trash_folder"] == folder,
                "the report does not name \"" + folder + "\": " + start.report.dump());
  out += unless(start.removals == 1, "the plan holds " + std::to_string(start.removals));
  const Json folders =
      named ? Json::array({Json{{"folder", trash}, {"removals", 1}}}) : Json::array();
  out += unless(start.preview.is_object() && start.preview["unlisted_trash_folders"] == folders,
                "the plan does not name \"" + folder + "\": " + start.preview.dump());
  const Json run = payload(start.executed, "OK execute_plan ");
  out += unless(run.is_object() && run["trashed"] == 1 && run["failed"] == 0,
                "the run did not trash the photo: " + start.executed + "\n" + start.out);
  out += unless(run.is_object() && unlisted_folder_of_run(run) == folder,
                "the run does not name \"" + folder + "\": " + start.executed);
  const std::vector<std::string> want = {"Photos/g0/1.jpg", "Photos/g1/1.jpg"};
  out += unless(trashed_paths(trash) == want,
                "the disk's trash does not hold both photos with their records");
  out += unless(safety_links_below(library).empty(), "a safety link was left");
  return out.empty() ? "ok" : out;
}

TEST(UnlistedDiskTest, ARunKilledOnADiskTheGlibDesktopsDoNotListIsFoundInItsTrashWhichIsNamed) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const struct {
    const char* what;
    Disk disk;
    const char* fs_type;
  } cases[] = {
      {"an ext4 disk at /srv", Disk::Ext4AtSrv, "ext4"},
      {"a btrfs subvolume mounted with subvol=", Disk::BtrfsSubvolume, "btrfs"},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (auto why = LoopImage::why_not(c.fs_type); !why.empty()) {
      skipped += std::string(c.what) + ": " + why + "; ";
      continue;
    }
    Scratch scratch;
    EXPECT_CHILD_OK(
        quendry::testing::in_child([&] { return killed_on_a_disk(c.disk, true, scratch); }));
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(UnlistedDiskTest, ADiskAlsoMountedWhereTheGlibDesktopsListItsTrashHasNoFolderNamed) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child(
      [&] { return killed_on_a_disk(Disk::Ext4AtSrvAndMedia, false, scratch); }));
}

}  // namespace
}  // namespace quendry::commands::testing
