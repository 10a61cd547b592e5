// Each disk's memory is its own: the journal, dismissals and fingerprint cache the last release
// kept (named after the device number) are taken over by their own disk only, and then follow it
// to another device; another disk given the same device number and mount point is told nothing of
// them, nor is a cp -a backup of the disk used in its place; one volume read another way is the
// same volume; a byte-for-byte copy of a disk attached beside its original leaves the original's
// runs to it, while one disk reached at two places is one disk. A library in a btrfs subvolume
// removes into that subvolume's own trash, which the plan, the run and the recovery report name
// since no GLib desktop lists it (an ext4 disk's trash, which they list, is named by none); a
// camera card mounted through FUSE is said to have no trash before any run, and its interrupted
// copies are named where it is put back. Real volumes on loop devices, in a child with mounts of
// its own; skipped where that cannot be had. Volumes
// whose name does not last across mounts (a FUSE card with no device, a card read with no UUID
// source, a btrfs copy given a temporary fsid) keep nothing another mount can take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/tests/disk_library.h"
#include "app/commands/tests/disk_start.h"
#include "app/commands/tests/tool_session.h"
#include "engine/platform/path_components.h"
#include "engine/platform/testing/await_state.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/volume_id.h"

namespace quendry::commands::testing {
namespace {

namespace fs = std::filesystem;
using quendry::testing::LoopImage;
using quendry::testing::Scratch;

// Every "OK <name> {...}" reply of a session, in order.
std::vector<Json> replies(const std::string& out, const std::string& name) {
  std::vector<Json> found;
  const std::string prefix = "OK " + name + " ";
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out.compare(at, prefix.size(), prefix) == 0)
      found.push_back(
          Json::parse(out.substr(at + prefix.size(), end - at - prefix.size()), nullptr, false));
    at = end + 1;
  }
  return found;
}

// The id of the group whose members are in `folder` of the library, after a scan; -1 when none.
int group_holding(const DiskLibrary& disk, const std::string& folder, Reading reading) {
  std::string then = std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd;
  for (int g = 0; g < 3; ++g)
    then += command_line("group_detail", "{\"groupId\":" + std::to_string(g) + "}");
  auto run = disk.start(then, reading);
  for (const Json& group : replies(run.out, "group_detail")) {
    if (!group.is_object() || !group.contains("members")) continue;
    for (const Json& m : group["members"])
      if (m["path"].get<std::string>().find("/" + folder + "/") != std::string::npos)
        return group["group_id"].get<int>();
  }
  return -1;
}

// A scan, the group of `folder` dismissed; "" when the dismissal holds.
std::string dismiss_group_of(const DiskLibrary& disk, const std::string& folder, Reading reading) {
  const int id = group_holding(disk, folder, reading);
  if (id < 0) return "no group holds " + folder;
  auto run =
      disk.start(std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                     command_line("dismiss_group", "{\"groupId\":" + std::to_string(id) + "}") +
                     command_line("dismissal_summary"),
                 reading);
  const Json summary = reply(run.out, "OK dismissal_summary ");
  if (!summary.is_object() || summary["active"] != 1)
    return "the dismissal did not hold: " + run.out + run.err;
  return "";
}

std::string report_of(const DiskLibrary& disk, Reading reading = Reading::Today) {
  return disk.start(command_line("recovery_report"), reading).out;
}

// A library in a btrfs subvolume made below the mounted top (not mounted on its own): a run killed
// after its photo reached the trash, then a whole plan executed. Every photo is in the subvolume's
// own trash with its record; the killed run's photo is found there by the report. The GLib
// desktops do not list that trash, so the report, the plan and the run name it.
std::string removal_in_a_nested_subvolume(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  auto image = LoopImage::make(scratch / "btrfs.img", 128u << 20, "btrfs", {"-q", "-f"});
  if (!image) return "mkfs.btrfs failed";
  const std::string top = scratch / "media/DISK";
  auto device = image->mount_at(top);
  if (!device) return "mount failed";
  fs::create_directories(top + "/users");
  if (!quendry::testing::make_btrfs_subvolume(top + "/users", "ann"))
    return "subvolume create refused";
  const std::string sub = top + "/users/ann";
  const std::string library = sub + "/Photos";
  write_pairs(library, {"g0", "g1"}, 31);
  const std::string home = scratch / "home";
  if (std::string why = kill_run(home, library); !why.empty()) return why;

  std::string out;
  const OneStart start = select_and_execute(home, library);
  out += unless(start.library.is_object() && start.library["no_recycle_bin"].is_null(),
                "the subvolume is said to have no trash: " + start.library.dump());
  out += report_names_the_photo_in_the_trash(start.report, library + "/g0/1.jpg");
  const std::string trash = sub + "/.Trash-0";
  out += unless(
      start.report.is_object() && start.report["in_trash"][0]["unlisted_trash_folder"] == trash,
      "the report does not name the subvolume's trash: " + start.report.dump());
  out += unless(start.removals == 1, "the plan holds " + std::to_string(start.removals));
  out += unless(
      start.preview.is_object() && start.preview["unlisted_trash_folders"] ==
                                       Json::array({Json{{"folder", trash}, {"removals", 1}}}),
      "the plan does not name the subvolume's trash: " + start.preview.dump());
  const Json run = payload(start.executed, "OK execute_plan ");
  out += unless(run.is_object() && run["trashed"] == 1 && run["failed"] == 0,
                "the run did not trash the photo: " + start.executed + "\n" + start.out);
  out += unless(run.is_object() && unlisted_folder_of_run(run) == trash,
                "the run does not name the subvolume's trash: " + start.executed);
  const std::vector<std::string> want = {"Photos/g0/1.jpg", "Photos/g1/1.jpg"};
  out += unless(trashed_paths(sub + "/.Trash-0") == want,
                "the subvolume's trash does not hold both photos with their records");
  out += unless(!fs::exists(top + "/.Trash-0"), "a trash was made at the volume's top");
  for (const char* folder : {"g0", "g1"})
    out += unless(fs::exists(library + "/" + std::string(folder) + "/0.jpg") &&
                      !fs::exists(library + "/" + std::string(folder) + "/1.jpg"),
                  std::string(folder) + " is not as the plan left it");
  out += unless(safety_links_below(sub).empty(), "a safety link was left");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ALibraryInANestedBtrfsSubvolumeRemovesIntoThatSubvolumesTrash) {
  if (auto why = LoopImage::why_not("btrfs"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(
      quendry::testing::in_child([&] { return removal_in_a_nested_subvolume(scratch); }));
}

// A library on an ordinary ext4 disk (at <media>/<disk>, no system place): its photos go to the
// disk's own trash at its mount point, which the GLib desktops list, so neither the plan nor the
// run names a trash folder, nor does the report of a run killed there.
std::string removal_on_an_ext4_disk(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary disk(scratch / "home", scratch / "media", scratch / "disk.img");
  if (std::string why = disk.make("DISK", 5, 2); !why.empty()) return why;
  if (std::string why = disk.kill_run_after_the_trash(); !why.empty()) return why;
  std::string out;
  const OneStart start = select_and_execute(scratch / "home", disk.library());
  out += report_names_the_photo_in_the_trash(start.report, disk.library() + "/g0/1.jpg");
  out +=
      unless(start.report.is_object() && start.report["in_trash"][0]["unlisted_trash_folder"] == "",
             "the report names a trash folder: " + start.report.dump());
  out += unless(start.preview.is_object() && start.removals == 1 &&
                    start.preview["unlisted_trash_folders"] == Json::array(),
                "the plan names a trash folder: " + start.preview.dump());
  const Json run = payload(start.executed, "OK execute_plan ");
  out += unless(run.is_object() && run["trashed"] == 1 && unlisted_folder_of_run(run).empty(),
                "the run names a trash folder: " + start.executed + "\n" + start.out);
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ALibraryOnAnExt4DiskNamesNoTrashFolder) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return removal_on_an_ext4_disk(scratch); }));
}

// The last release kept the library's journal (with a run killed after its photo reached the
// trash), its dismissals and its cache under the folder's device number. The program today takes
// them over; a run killed after that is found when the disk comes back as another device, with
// the dismissal and the cache.
std::string last_release_then_another_device(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary disk(scratch / "home", scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK1", 3, 3); !why.empty()) return why;
  if (std::string why = disk.kill_run_after_the_trash(Reading::LastRelease, "g0", "run-old");
      !why.empty())
    return "the last release's run: " + why;
  if (std::string why = dismiss_group_of(disk, "g1", Reading::LastRelease); !why.empty())
    return "the last release's dismissal: " + why;

  std::string out;
  // The first start after the upgrade: the old run is told and settled.
  out += report_names_the_photo_in_the_trash(reply(report_of(disk), "OK recovery_report "),
                                             disk.library() + "/g0/1.jpg", "run-old");
  out += unless(safety_links_below(disk.library()).empty(), "a safety link was left");
  out += unless(disk.active_dismissals_after_a_scan() == 1,
                "the first scan after the upgrade lost the dismissal");
  out += unless(disk.decoded_by_a_scan() == 0, "the first scans after the upgrade decoded photos");

  // A run killed now, and the disk comes back as another device.
  if (std::string why = disk.kill_run_after_the_trash(Reading::Today, "g2", "run-new");
      !why.empty())
    return out + "the run after the upgrade: " + why;
  if (std::string why = disk.unplug(); !why.empty()) return why;
  if (std::string why = disk.plug_in("STICK1"); !why.empty()) return why;
  out += report_names_the_photo_in_the_trash(reply(report_of(disk), "OK recovery_report "),
                                             disk.library() + "/g2/1.jpg", "run-new");
  out += unless(safety_links_below(disk.library()).empty(), "a safety link was left after");
  out += unless(disk.active_dismissals_after_a_scan() == 1, "the dismissal was forgotten");
  out += unless(disk.decoded_by_a_scan() == 0, "the scan on the other device decoded photos");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, TheLastReleasesStoresFollowTheirDiskToAnotherDevice) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(
      quendry::testing::in_child([&] { return last_release_then_another_device(scratch); }));
}

// Two sticks used one at a time on the same loop device and mount point: their library folders
// have the same inode (the first folder a fresh ext4 makes). The first one's stores were kept by
// the last release, with a run killed on it.
std::string two_sticks_one_device(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  // A number of this test's own, which each stick is given in turn.
  const int number = 100 + static_cast<int>(::getpid() % 800);
  DiskLibrary first(scratch / "home", scratch / "media", scratch / "first.img");
  if (std::string why = first.make("STICK", 3, 2, number); !why.empty()) return why;
  struct stat first_root {};
  ::stat(first.library().c_str(), &first_root);
  if (std::string why = first.kill_run_after_the_trash(Reading::LastRelease, "g0", "run-first");
      !why.empty())
    return "the first stick's run: " + why;
  if (std::string why = dismiss_group_of(first, "g1", Reading::LastRelease); !why.empty())
    return "the first stick's dismissal: " + why;
  if (std::string why = first.unplug(); !why.empty()) return why;

  DiskLibrary second(scratch / "home", scratch / "media", scratch / "second.img");
  if (std::string why = second.make("STICK", 11, 2, number); !why.empty()) return why;
  struct stat second_root {};
  ::stat(second.library().c_str(), &second_root);
  if (second_root.st_dev != first_root.st_dev || second_root.st_ino != first_root.st_ino)
    return "the second stick's library is not at the first's device and inode";

  std::string out;
  out += report_tells_nothing(reply(report_of(second), "OK recovery_report "));
  auto scan = second.start(std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                           command_line("dismissal_summary"));
  out += unless(scan.out.find("ERR start_scan") == std::string::npos,
                "the second stick's scan was refused: " + scan.out);
  const Json summary = reply(scan.out, "OK dismissal_summary ");
  out += unless(summary.is_object() && summary["active"] == 0,
                "the second stick shows a dismissal: " + scan.out);
  if (std::string why = second.unplug(); !why.empty()) return why;

  if (std::string why = first.plug_in_as(number, "STICK"); !why.empty()) return why;
  out += report_names_the_photo_in_the_trash(reply(report_of(first), "OK recovery_report "),
                                             first.library() + "/g0/1.jpg", "run-first");
  out += unless(safety_links_below(first.library()).empty(), "the first stick kept a safety link");
  out += unless(first.active_dismissals_after_a_scan() == 1, "the first stick lost its dismissal");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, AnotherDiskOnTheSameDeviceAndMountPointIsToldNothingOfTheFirst) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return two_sticks_one_device(scratch); }));
}

// The library read one way (only statfs answers: a kernel without the fs-uuid ioctl, no udev
// database, no access to the raw device) and then every way (the ioctl answers), or the reverse:
// one volume, whose journal, dismissals and cache are found either way.
std::string read_one_way_then_another(const Scratch& scratch, Reading before, Reading after) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary disk(scratch / "home", scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK1", 3, 2); !why.empty()) return why;
  if (int decoded = disk.decoded_by_a_scan(before); decoded != 4)
    return "the first scan decoded " + std::to_string(decoded) + " photos, not 4";
  if (std::string why = dismiss_group_of(disk, "g1", before); !why.empty()) return why;
  if (std::string why = disk.kill_run_after_the_trash(before, "g0", "run-killed"); !why.empty())
    return why;

  std::string out;
  out += report_names_the_photo_in_the_trash(reply(report_of(disk, after), "OK recovery_report "),
                                             disk.library() + "/g0/1.jpg");
  out += unless(safety_links_below(disk.library()).empty(), "a safety link was left");
  out += unless(disk.active_dismissals_after_a_scan(after) == 1, "the dismissal was forgotten");
  out += unless(disk.decoded_by_a_scan(after) == 0, "the cache was not used");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, AVolumeReadThroughStatfsOnlyAndThenEveryWayIsOneVolume) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const struct {
    Reading before, after;
  } cases[] = {{Reading::StatfsOnly, Reading::Today}, {Reading::Today, Reading::StatfsOnly}};
  for (const auto& c : cases) {
    Scratch scratch;
    EXPECT_CHILD_OK(quendry::testing::in_child(
        [&] { return read_one_way_then_another(scratch, c.before, c.after); }));
  }
}

// A byte-for-byte copy of the disk (a dd image) holding a killed run, attached beside the original
// at another path and opened first: the original's run is left to the original, which reports it
// and removes its safety link when it is opened after.
std::string copy_beside_its_original(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary original(scratch / "home", scratch / "media", scratch / "original.img");
  if (std::string why = original.make("ORIGINAL", 3, 2); !why.empty()) return why;
  // The run is killed once the photo's safety link is made, before the trash call.
  if (std::string why = original.kill_run_after_the_trash(Reading::Today, "g0", "run-killed",
                                                          "after_safety_link");
      !why.empty())
    return why;
  if (safety_links_below(original.library()).empty()) return "the run left no safety link";
  ::sync();
  const std::string copy_image = scratch / "copy.img";
  fs::copy_file(original.image(), copy_image);
  DiskLibrary copy(scratch / "home", scratch / "media", copy_image);
  copy.adopt_existing_image();
  if (std::string why = copy.plug_in("COPY"); !why.empty()) return why;

  std::string out;
  out += report_tells_nothing(reply(report_of(copy), "OK recovery_report "));
  out += unless(!safety_links_below(original.library()).empty(),
                "opening the copy settled the original's run");
  const Json report = reply(report_of(original), "OK recovery_report ");
  out += unless(report.is_object() && report["stopped_runs"].size() == 1 &&
                    report["stopped_runs"][0]["run_id"] == "run-killed",
                "the original does not report its run: " + report.dump());
  out +=
      unless(safety_links_below(original.library()).empty(), "the original kept its safety link");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ACopyOfADiskBesideItsOriginalLeavesTheOriginalsRunToIt) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return copy_beside_its_original(scratch); }));
}

// The disk's second place: a bind mount of the disk, or of the library folder alone, or a second
// mount of its device beside the first, which lingers. One file system, one device number.
enum class SecondPlace { BindOfTheDisk, BindOfTheLibrary, MountAgain };

// Makes the second place of the disk whose library is at `library` (on `mount_point`), below
// `media`; answers its library folder, or "" when it could not be made.
std::string make_second_place(SecondPlace how, const std::string& mount_point,
                              const std::string& library, const std::string& media) {
  const std::string at = media + "/SECOND";
  fs::create_directories(at);
  switch (how) {
    case SecondPlace::BindOfTheDisk:
      return ::mount(mount_point.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0
                 ? at + "/Photos"
                 : "";
    case SecondPlace::BindOfTheLibrary:
      return ::mount(library.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0 ? at : "";
    case SecondPlace::MountAgain: {
      struct stat st {};
      if (::stat(mount_point.c_str(), &st) != 0 || major(st.st_dev) != 7) return "";
      const std::string device = "/dev/loop" + std::to_string(minor(st.st_dev));
      return ::mount(device.c_str(), at.c_str(), "ext4", 0, nullptr) == 0 ? at + "/Photos" : "";
    }
  }
  return "";
}

// A run killed through one place of a disk is this library's through its other place too: a bind
// mount or a second mount has the device number of the first, which another copy of the disk
// never has. The report through the second place names the run and the photo where it is from
// there (and where the run recorded it), and the safety link goes.
std::string one_disk_at_two_places(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary disk(scratch / "home", scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 3); !why.empty()) return why;
  const std::string mount_point = parent_folder(disk.library());
  const struct {
    const char* name;
    SecondPlace how;
    // Where the run is killed, its photo's safety link made: before the trash call, or once the
    // photo is in the trash of the disk's top folder.
    const char* point;
    const char* folder;
  } cases[] = {
      {"a bind mount of the disk", SecondPlace::BindOfTheDisk, "after_safety_link", "g0"},
      {"a second mount", SecondPlace::MountAgain, "before_safety_link_removed", "g1"},
      {"a bind mount of the library", SecondPlace::BindOfTheLibrary, "before_safety_link_removed",
       "g2"},
  };
  std::string out;
  for (const auto& c : cases) {
    const std::string run_id = std::string("run-") + c.folder;
    if (std::string why = disk.kill_run_after_the_trash(Reading::Today, c.folder, run_id, c.point);
        !why.empty())
      return out + c.name + ": " + why;
    const std::string folder = disk.library() + "/" + c.folder;
    if (safety_links_below(folder).empty()) return out + c.name + ": the run left no safety link";
    const std::string second =
        make_second_place(c.how, mount_point, disk.library(), scratch / "media");
    if (second.empty()) return out + c.name + ": the second place could not be made";

    const Json report =
        reply(start_program(scratch / "home", second, command_line("recovery_report")).out,
              "OK recovery_report ");
    const std::string photo = second + "/" + c.folder + "/1.jpg";
    const std::string said =
        c.point == std::string("after_safety_link")
            ? unless(report.is_object() && report["stopped_runs"].size() == 1 &&
                         report["stopped_runs"][0]["run_id"] == run_id &&
                         report["items"].size() == 1 && report["items"][0]["path"] == photo &&
                         report["unresolved"].empty(),
                     "the run and its photo at " + photo + " are not reported: " + report.dump())
            : report_names_the_photo_in_the_trash(report, photo, run_id);
    out += said.empty() ? "" : std::string(c.name) + ": " + said;
    const std::string recorded_note = "(the run recorded it as " + folder + "/1.jpg)";
    out += unless(report.dump().find(recorded_note) != std::string::npos,
                  std::string(c.name) + ": the report does not say " + recorded_note);
    out += unless(safety_links_below(folder).empty(),
                  std::string(c.name) + ": the safety link stayed");
    if (!quendry::testing::unmount(scratch / "media/SECOND")) return out + "unmount failed";
  }
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ARunKilledThroughOnePlaceOfADiskIsReportedThroughItsOtherPlace) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return one_disk_at_two_places(scratch); }));
}

// A run killed while its photo was in flight through a bind mount of the library folder made its
// trash at the bind's root, which on the disk is the library's own .Trash-0. With the bind gone,
// the library opened at the disk's own place finds the photo there: in the trash, at its path of
// now, and its safety link goes.
std::string killed_through_a_bind_settled_at_the_disk(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary disk(home, scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 1); !why.empty()) return why;
  const std::string bind = scratch / "media/BIND";
  fs::create_directories(bind);
  if (::mount(disk.library().c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "SKIP bind mount refused";
  if (std::string why =
          kill_run(home, bind, Reading::Today, "g0", "run-bind", "after_trash_rename");
      !why.empty())
    return why;
  const std::string entry = disk.library() + "/.Trash-0/files/1.jpg";
  if (!fs::exists(entry)) return "the run did not leave the photo in the bind's trash";
  if (safety_links_below(disk.library() + "/g0").empty()) return "the run left no safety link";
  if (!quendry::testing::unmount(bind)) return "unmount failed";

  const Json report = recovery_report_at(home, disk.library());
  const std::string photo = disk.library() + "/g0/1.jpg";
  std::string out = report_names_the_photo_in_the_trash(report, photo, "run-bind");
  out +=
      unless(report.is_object() && report["items"].size() == 1 &&
                 report["items"][0]["path"] == photo && report["items"][0]["now"] == "Trashed" &&
                 report["items"][0]["detail"].get<std::string>().find(entry) != std::string::npos,
             "the item is not settled in the trash at " + entry + ": " + report.dump());
  out += unless(report.dump().find("not in the trash") == std::string::npos,
                "the report says the photo is not in the trash: " + report.dump());
  out += unless(fs::exists(entry) && !fs::exists(photo), "the photo moved");
  out += unless(safety_links_below(disk.library()).empty(), "a safety link was left");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ARunKilledThroughABindOfTheLibraryIsSettledInTheTrashAtTheDisksOwnPlace) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child(
      [&] { return killed_through_a_bind_settled_at_the_disk(scratch); }));
}

// Runs killed in flight through the disk's own place, the library then opened through a bind
// mount of its folder, from which the disk's top folder (where the calls made their trash) cannot
// be reached. While the disk is mounted at another place too, the photo is found in the trash
// through that mount; while it is mounted nowhere else, the photo is left unresolved, never said
// to be out of the trash, and its safety link stays, until the disk is mounted again.
std::string killed_at_the_disk_opened_through_a_bind(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary disk(home, scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 2); !why.empty()) return why;
  const std::string stick = parent_folder(disk.library());
  const std::string bind = scratch / "media/BIND";
  const std::string other = scratch / "media/OTHER";
  const std::string device = loop_device_of(disk.library());
  if (device.empty()) return "the disk is not on a loop device";
  auto mount_other = [&] {
    fs::create_directories(other);
    return ::mount(device.c_str(), other.c_str(), "ext4", 0, nullptr) == 0;
  };

  // Found through the disk's other mount.
  if (std::string why =
          kill_run(home, disk.library(), Reading::Today, "g0", "run-g0", "after_trash_rename");
      !why.empty())
    return why;
  if (!fs::exists(stick + "/.Trash-0/files/1.jpg")) return "the photo is not in the disk's trash";
  fs::create_directories(bind);
  if (::mount(disk.library().c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "SKIP bind mount refused";
  if (!mount_other()) return "the second mount failed";
  if (!quendry::testing::unmount(stick)) return "unmount failed";
  const std::string photo0 = bind + "/g0/1.jpg";
  Json report = recovery_report_at(home, bind);
  std::string out = report_names_the_photo_in_the_trash(report, photo0, "run-g0");
  out += unless(report.is_object() && report["items"].size() == 1 &&
                    report["items"][0]["path"] == photo0 && report["items"][0]["now"] == "Trashed",
                "the item is not settled in the trash: " + report.dump());
  out += unless(safety_links_below(bind + "/g0").empty(), "g0's safety link stayed");

  // Through the bind alone: unresolved, and the photo is never said to be out of the trash.
  if (std::string why =
          kill_run(home, other + "/Photos", Reading::Today, "g1", "run-g1", "after_trash_rename");
      !why.empty())
    return out + why;
  if (!quendry::testing::unmount(other)) return out + "unmount failed";
  const std::string photo1 = bind + "/g1/1.jpg";
  report = recovery_report_at(home, bind);
  out += unless(report.is_object() && report["items"].size() == 1 &&
                    report["items"][0]["path"] == photo1 &&
                    report["items"][0]["now"] == "Indeterminate",
                "the item is not left unresolved: " + report.dump());
  out += unless(
      report.is_object() && report["unresolved"].size() == 1 &&
          report["unresolved"][0]["path"] == photo1 &&
          report["unresolved"][0]["reason"].get<std::string>().find(bind) != std::string::npos,
      "the unresolved photo is not said to be out of reach from " + bind + ": " + report.dump());
  out += unless(report.dump().find("not in the trash") == std::string::npos &&
                    report["in_trash"].empty() && report["left_trash"].empty(),
                "the report says where the photo is: " + report.dump());
  out += unless(!safety_links_below(bind + "/g1").empty(),
                "the safety link went while the photo's place is unknown");

  // The disk mounted again: the photo is found in the trash, and its link goes.
  if (!mount_other()) return out + "the second mount failed again";
  report = recovery_report_at(home, bind);
  out += unless(report.is_object() && report["resolved"].size() == 1 &&
                    report["resolved"][0]["path"] == photo1 &&
                    report["resolved"][0]["by"] == "found_in_trash" && report["unresolved"].empty(),
                "the photo is not found in the trash again: " + report.dump());
  out += unless(safety_links_below(bind + "/g1").empty(), "g1's safety link stayed");
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ARunKilledAtTheDisksOwnPlaceIsFoundThroughABindOnlyWhereTheDisksTopIsMounted) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child(
      [&] { return killed_at_the_disk_opened_through_a_bind(scratch); }));
}

// The entry of the trash folder `files` that holds the file of inode `ino`; "" when none does.
std::string trash_entry_of_inode(const std::string& files, ino_t ino) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(files, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && st.st_ino == ino) return entry.path().string();
  }
  return "";
}

// Runs killed through the disk's own place once their photo was recorded in the trash at the
// disk's top, before the run recorded its end; the library then opened through a bind mount of
// its folder while the disk's top is mounted nowhere else. The photos still in that trash are
// said to be out of reach (never gone, never "emptied"), the scan goes on, and their runs are
// named by every report until the disk is mounted again, when the photos are named in the trash
// and the runs are closed. A photo the person restored to its name meanwhile left the trash,
// wherever that trash is.
std::string recorded_trashed_opened_through_a_bind(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary disk(home, scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK", 3, 3); !why.empty()) return why;
  const std::string stick = parent_folder(disk.library());
  const std::string bind = scratch / "media/BIND";
  const std::string other = scratch / "media/OTHER";
  const std::string device = loop_device_of(disk.library());
  if (device.empty()) return "the disk is not on a loop device";

  struct Case {
    const char* folder;
    const char* run_id;
    const char* point;
    bool restored;  // the person put the photo back at its name from the trash
  };
  const Case cases[] = {{"g0", "run-recorded", "after_trashed_recorded", false},
                        {"g1", "run-unended", "before_run_end_recorded", false},
                        {"g2", "run-restored", "after_trashed_recorded", true}};
  std::vector<std::string> entries;  // of the photos left in the disk's trash
  for (const Case& c : cases) {
    const std::string photo = disk.library() + "/" + c.folder + "/1.jpg";
    const ino_t ino = quendry::testing::inode_of(photo);
    if (std::string why =
            kill_run(home, disk.library(), Reading::Today, c.folder, c.run_id, c.point);
        !why.empty())
      return std::string(c.point) + ": " + why;
    const std::string entry = trash_entry_of_inode(stick + "/.Trash-0/files", ino);
    if (entry.empty() || fs::exists(photo))
      return std::string(c.point) + ": the photo is not in the disk's trash";
    if (c.restored)
      fs::rename(entry, photo);
    else
      entries.push_back(entry);
  }
  fs::create_directories(bind);
  if (::mount(disk.library().c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return "SKIP bind mount refused";
  if (!quendry::testing::unmount(stick)) return "unmount failed";

  const std::vector<std::string> kept_photos = {bind + "/g0/1.jpg", bind + "/g1/1.jpg"};
  const std::vector<std::string> kept_runs = {"run-recorded", "run-unended"};
  std::string out;
  // Through the bind alone, twice: the second report names them again.
  for (int look = 1; look <= 2; ++look) {
    const std::string at = "report " + std::to_string(look) + " through the bind: ";
    const Json report = recovery_report_at(home, bind);
    if (!report.is_object()) return out + at + "no report";
    out += unless(paths_of(report, "out_of_reach") == kept_photos,
                  at + "the photos are not out of reach: " + report.dump());
    for (const Json& photo : list_of(report, "out_of_reach")) {
      const std::string detail = photo["detail"].get<std::string>();
      out += unless(detail.find(bind + " shows only a folder of its disk") != std::string::npos &&
                        detail.find("that trash would be the folder .Trash-" +
                                    std::to_string(::geteuid())) != std::string::npos,
                    at + "the detail does not say where the trash is out of reach: " + detail);
    }
    out += unless(
        paths_of(report, "left_trash") ==
            (look == 1 ? std::vector<std::string>{bind + "/g2/1.jpg"} : std::vector<std::string>{}),
        at + "left_trash is not the restored photo alone: " + report.dump());
    out += unless(
        report["in_trash"].empty() && report["unresolved"].empty() && report["indeterminate"] == 0,
        at + "the photos are said to be elsewhere: " + report.dump());
    const std::string said = list_of(report, "out_of_reach").dump();
    out +=
        unless(said.find("gone") == std::string::npos && said.find("emptied") == std::string::npos,
               at + "the photos out of reach are said to be gone: " + said);
    std::vector<std::string> named = kept_runs;
    if (look == 1) named.push_back("run-restored");
    std::sort(named.begin(), named.end());
    out += unless(stopped_run_ids(report) == named,
                  at + "the runs named are not those kept open: " + report.dump());
  }
  // A run kept open refuses no scan.
  const auto scan = start_program(home, bind, std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd);
  out += unless(scan.out.find("EVENT scan-complete") != std::string::npos,
                "the scan through the bind did not complete: " + scan.out + scan.err);

  // The disk's top mounted again: the photos are in its trash, and the runs are closed.
  fs::create_directories(other);
  if (::mount(device.c_str(), other.c_str(), "ext4", 0, nullptr) != 0)
    return out + "the second mount failed";
  for (const std::string& entry : entries) {
    const std::string there = other + entry.substr(stick.size());
    out += unless(fs::exists(there), "the photo left the disk's trash: " + there);
  }
  Json report = recovery_report_at(home, bind);
  out += unless(
      paths_of(report, "in_trash") == kept_photos && paths_of(report, "out_of_reach").empty() &&
          report["left_trash"].empty() && stopped_run_ids(report) == kept_runs,
      "with the disk mounted again, the photos are not named in the trash: " + report.dump());
  report = recovery_report_at(home, bind);
  out += report_tells_nothing(report);
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, APhotoRecordedInATrashOutOfReachIsNeverCalledGoneAndIsFoundWhenTheDiskIsBack) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(
      quendry::testing::in_child([&] { return recorded_trashed_opened_through_a_bind(scratch); }));
}

// A backup of the stick made with cp -a onto a fresh disk: the same inode numbers, sizes, times
// and bytes, but born later. Used on the original's loop device and mount point, it takes none of
// what the last release kept of the original (a run killed before its photo was moved, and a
// dismissal): nothing is told, and the scan is free (and would be after the person's word on the
// photo). The original, back, has both; whichever of the two is used first.
std::string backup_on_the_originals_device(const Scratch& scratch, bool backup_first) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const int number = 100 + static_cast<int>(::getpid() % 800);
  DiskLibrary original(scratch / "home", scratch / "media", scratch / "original.img");
  if (std::string why = original.make("STICK", 3, 2, number); !why.empty()) return why;
  DiskLibrary backup(scratch / "home", scratch / "media", scratch / "backup.img");
  if (std::string why = backup.make("BACKUP", 3, 0); !why.empty()) return why;
  if (!quendry::testing::loop_detail::run_quietly(
          {"/bin/cp", "-a", original.library(), parent_folder(backup.library())}))
    return "cp -a failed";
  for (const char* photo : {"/g0/1.jpg", "/g1/0.jpg", "/g1/1.jpg"}) {
    struct stat a {};
    struct stat b {};
    ::stat((original.library() + photo).c_str(), &a);
    ::stat((backup.library() + photo).c_str(), &b);
    if (a.st_ino != b.st_ino || mtime_ns_of(a) != mtime_ns_of(b))
      return std::string("SKIP cp -a did not keep the inode and time of ") + photo;
  }
  if (std::string why = backup.unplug(); !why.empty()) return why;

  if (std::string why = dismiss_group_of(original, "g1", Reading::LastRelease); !why.empty())
    return "the last release's dismissal: " + why;
  if (std::string why = original.kill_run_after_the_trash(Reading::LastRelease, "g0", "run-first",
                                                          "after_safety_link");
      !why.empty())
    return "the last release's run: " + why;
  if (std::string why = original.unplug(); !why.empty()) return why;

  // Told of a run, the person checks the photo and says so, then scans.
  const std::string checked =
      command_line("resolve_unresolved",
                   json_dump(Json{{"paths", Json::array({original.library() + "/g0/1.jpg"})}}));
  const std::string scan_and_summary =
      std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd + command_line("dismissal_summary");
  auto on_backup = [&]() -> std::string {
    if (std::string why = backup.plug_in_as(number, "STICK"); !why.empty()) return why;
    auto run = backup.start(command_line("recovery_report") + checked + scan_and_summary);
    std::string out = report_tells_nothing(reply(run.out, "OK recovery_report "));
    out += unless(run.out.find("ERR start_scan") == std::string::npos,
                  "the backup's scan was refused: " + run.out);
    const Json summary = reply(run.out, "OK dismissal_summary ");
    out += unless(summary.is_object() && summary["active"] == 0,
                  "the backup shows a dismissal: " + run.out);
    if (std::string why = backup.unplug(); !why.empty()) return out + why;
    return out;
  };
  auto on_original = [&]() -> std::string {
    if (std::string why = original.plug_in_as(number, "STICK"); !why.empty()) return why;
    auto run = original.start(command_line("recovery_report") + scan_and_summary);
    const Json report = reply(run.out, "OK recovery_report ");
    std::string out = unless(report.is_object() && report["stopped_runs"].size() == 1 &&
                                 report["stopped_runs"][0]["run_id"] == "run-first" &&
                                 report["unresolved"].empty(),
                             "the original does not report its run: " + run.out);
    out +=
        unless(safety_links_below(original.library()).empty(), "the original kept a safety link");
    const Json summary = reply(run.out, "OK dismissal_summary ");
    out += unless(summary.is_object() && summary["active"] == 1,
                  "the original lost its dismissal: " + run.out);
    if (std::string why = original.unplug(); !why.empty()) return out + why;
    return out;
  };
  std::string out;
  if (backup_first) {
    out += on_backup();
    out += on_original();
  } else {
    out += on_original();
    out += on_backup();
  }
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ABackupOnTheOriginalsDeviceTakesNothingTheLastReleaseKeptOfTheOriginal) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const struct {
    const char* name;
    bool backup_first;
  } cases[] = {{"the backup first", true}, {"the original first", false}};
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string report = quendry::testing::in_child(
        [&] { return backup_on_the_originals_device(scratch, c.backup_first); });
    if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "ok") << c.name;
  }
}

// A camera card: a FAT32 or exFAT image on a loop device, mounted through FUSE as a block device
// (fuseblk), since this kernel has neither driver; or mounted by fusefat straight from the image
// file, with no device behind the mount. The kernel's drivers and FUSE alike make the files' inode
// numbers up at each mount, FUSE in the order the files are looked up.
struct CardKind {
  std::string name;
  std::vector<std::string> mkfs;  // the program and its options, before the image
  std::string mounter;            // mount.exfat-fuse or fusefat
  bool without_device = false;    // fusefat on the image file itself
};

std::string why_no_card(const CardKind& kind) {
  if (::geteuid() != 0) return "SKIP needs root to attach loop devices and mount them";
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "SKIP no FUSE here";
  for (const std::string& program : {kind.mkfs[0], kind.mounter})
    if (!quendry::testing::loop_detail::find_program(program))
      return "SKIP " + program + " missing";
  return "";
}

class Card {
 public:
  // The image is named after the kind, or `image_name` where two cards of a kind are made.
  Card(const Scratch& scratch, CardKind kind, const std::string& image_name = "")
      : kind_(std::move(kind)),
        home_(scratch / "home"),
        image_(scratch / ((image_name.empty() ? kind_.name : image_name) + ".img")),
        media_(scratch / "media"),
        mount_point_(media_ + "/CARD") {}
  ~Card() { (void)take_out(); }

  std::string make() {
    { std::ofstream create(image_, std::ios::binary | std::ios::trunc); }
    fs::resize_file(image_, 64u << 20);
    std::vector<std::string> argv = {*quendry::testing::loop_detail::find_program(kind_.mkfs[0])};
    argv.insert(argv.end(), kind_.mkfs.begin() + 1, kind_.mkfs.end());
    argv.push_back(image_);
    if (!quendry::testing::loop_detail::run_quietly(argv)) return "mkfs failed";
    return "";
  }

  // Attaches the image to a new loop device (number `number` when it is not negative: the device
  // the card before it may have had) and mounts it at media/<name>; or mounts the image itself.
  std::string put_in(const std::string& name = "CARD", int number = -1) {
    mount_point_ = media_ + "/" + name;
    fs::create_directories(mount_point_);
    const std::string mounter = *quendry::testing::loop_detail::find_program(kind_.mounter);
    std::vector<std::string> argv = {mounter, "-o", "rw+", image_, mount_point_};
    if (!kind_.without_device) {
      device_ = number >= 0 ? quendry::testing::LoopDevice::attach_as(number, image_)
                            : quendry::testing::LoopDevice::attach(image_);
      if (!device_)
        return number >= 0 ? "SKIP loop device " + std::to_string(number) + " is taken"
                           : "no loop device";
      const std::string dev = device_->path();
      const bool fat = kind_.mounter == "fusefat";
      argv = fat ? std::vector<std::string>{mounter, "-o", "rw+,blkdev,fsname=" + dev, dev,
                                            mount_point_}
                 : std::vector<std::string>{mounter, dev, mount_point_};
    }
    if (!quendry::testing::loop_detail::run_quietly(argv)) return kind_.mounter + " failed";
    mounted_ = true;
    return "";
  }

  // Unmounts it and lets its device go, and waits until the device is free: the FUSE daemon
  // holds it until it has ended, and the next card may be given its number.
  std::string take_out() {
    if (mounted_ && !quendry::testing::unmount(mount_point_)) return "unmount failed";
    mounted_ = false;
    if (!device_) return "";
    const std::string bound =
        "/sys/block/" + fs::path(device_->path()).filename().string() + "/loop";
    device_.reset();
    if (!quendry::testing::await_state([&] { return !fs::exists(bound); }))
      return "the card's loop device was never let go";
    return "";
  }

  std::string library() const { return mount_point_ + "/DCIM"; }
  const std::string& mount_point() const { return mount_point_; }

  quendry::testing::DevRun start(const std::string& then, Reading reading = Reading::Today) const {
    return start_program(home_, library(), then, reading);
  }
  int decoded_by_a_scan() const { return photos_decoded(home_, library()); }

 private:
  CardKind kind_;
  std::string home_, image_, media_, mount_point_;
  std::optional<quendry::testing::LoopDevice> device_;
  bool mounted_ = false;
};

// Runs `body` on a FAT32 and an exFAT card, each where this machine can mount it, in a child with
// mounts of its own: "ok" is expected, a report that begins with "SKIP" passes over the kind. The
// test is skipped where no kind can be mounted.
void on_each_card_kind(const std::function<std::string(const Scratch&, const CardKind&)>& body) {
  const std::vector<CardKind> kinds = {
      {"fat32", {"mkfs.vfat", "-F", "32", "-i", "12345678"}, "fusefat"},
      {"exfat", {"mkfs.exfat"}, "mount.exfat-fuse"},
  };
  int tried = 0;
  for (const CardKind& kind : kinds) {
    if (std::string why = why_no_card(kind); !why.empty()) {
      std::cout << kind.name << ": " << why << "\n";
      continue;
    }
    ++tried;
    Scratch scratch;
    const std::string report = quendry::testing::in_child([&] { return body(scratch, kind); });
    if (report.rfind("SKIP", 0) == 0) continue;
    EXPECT_EQ(report, "ok") << kind.name;
  }
  if (tried == 0) GTEST_SKIP() << "no card file system can be mounted here";
}

const std::vector<std::string> kCardPhotos = {"g0/0.jpg", "g0/1.jpg", "g1/0.jpg", "g1/1.jpg"};

std::string card_put_back(const Scratch& scratch, const CardKind& kind) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  Card card(scratch, kind);
  if (std::string why = card.make(); !why.empty()) return why;
  if (std::string why = card.put_in(); !why.empty()) return why;
  uint32_t seed = 21;
  for (size_t i = 0; i < kCardPhotos.size(); i += 2) {
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed++), 90);
    for (size_t k = i; k < i + 2; ++k)
      fixtures::write_file(card.library() + "/" + kCardPhotos[k], bytes);
  }
  // What the camera wrote is on the card as a reader finds it when it is put in.
  if (std::string why = card.take_out(); !why.empty()) return why;
  if (std::string why = card.put_in(); !why.empty()) return why;
  if (int decoded = card.decoded_by_a_scan(); decoded != 4)
    return "the first scan decoded " + std::to_string(decoded) + " photos, not 4";
  auto first = card.start(std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                          command_line("dismiss_group", R"({"groupId":0})") +
                          command_line("dismissal_summary"));
  const Json dismissed = reply(first.out, "OK dismissal_summary ");
  if (!dismissed.is_object() || dismissed["active"] != 1)
    return "the dismissal did not hold before: " + first.out + first.err;

  // Put back where it was, then where a desktop puts a card whose mount point is taken.
  std::string out;
  for (const char* name : {"CARD", "CARD1"}) {
    if (std::string why = card.take_out(); !why.empty()) return why;
    if (std::string why = card.put_in(name); !why.empty()) return why;
    // Looked up in another order than the first time: FUSE numbers the files otherwise.
    for (auto it = kCardPhotos.rbegin(); it != kCardPhotos.rend(); ++it) {
      struct stat st {};
      ::stat((card.library() + "/" + *it).c_str(), &st);
    }
    auto again = card.start(std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                            command_line("dismissal_summary"));
    const Json kept = reply(again.out, "OK dismissal_summary ");
    out += unless(
        kept.is_object() && kept["active"] == 1,
        std::string("at ") + name + " the dismissal was forgotten: " + again.out + again.err);
    out += unless(card.decoded_by_a_scan() == 0,
                  std::string("at ") + name + " the scan decoded photos again");
  }
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ACameraCardPutBackHereOrElsewhereKeepsItsDismissalsAndItsFingerprints) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  on_each_card_kind(card_put_back);
}

// A copy of `sources` from `library` to `destination`, killed once its first file was created.
std::string kill_copy(const std::string& home, const std::string& library,
                      const std::string& destination, const std::vector<std::string>& sources) {
  Json reviewed = Json::array();
  for (const std::string& source : sources) reviewed.push_back(reviewed_json(source));
  auto run = quendry::testing::run_dev(
      {"copy-plan", library, destination, "--crash-at", "after_copy_destination_created"},
      program_env(home), json_dump(reviewed));
  return run.signal == SIGKILL ? "" : "the copy was not killed: " + run.out + run.err;
}

// A camera card mounted through FUSE: said to have no trash when it is selected, and its plan is
// refused before any photo is touched. Then two copies killed partway, one onto the card and one
// onto the system disk, and the card put back at another mount point: both are listed where their
// files are now, each naming what the copy recorded.
std::string card_without_a_trash(const Scratch& scratch, const CardKind& kind) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  Card card(scratch, kind);
  if (std::string why = card.make(); !why.empty()) return why;
  if (std::string why = card.put_in(); !why.empty()) return why;
  const std::string library = card.library();
  write_pairs(library, {"g0", "g1"}, 41);
  const std::string home = scratch / "home";

  std::string out;
  const OneStart start = select_and_execute(home, library);
  const Json& selected = start.library;
  out += unless(selected.is_object() && selected["no_recycle_bin_kind"] == "no_safety_link" &&
                    selected["no_recycle_bin"].is_string(),
                "the card is not said to have no trash: " + selected.dump());
  out += unless(start.removals == 2, "the plan holds " + std::to_string(start.removals));
  out += unless(start.executed.rfind(R"(ERR execute_plan {"kind":"PlanRefused")", 0) == 0,
                "the plan was not refused: " + start.executed);
  for (const char* folder : {"g0", "g1"})
    for (const char* copy : {"0.jpg", "1.jpg"})
      out += unless(fs::exists(library + "/" + folder + "/" + copy),
                    std::string(folder) + "/" + copy + " is gone");
  out += unless(safety_links_below(library).empty(), "a safety link was made");

  const std::string then = card.mount_point();
  const std::string off_card = scratch / "out";
  fs::create_directories(then + "/Export");
  fs::create_directories(off_card);
  if (std::string why = kill_copy(home, library, then + "/Export", {library + "/g0/1.jpg"});
      !why.empty())
    return out + why;
  if (std::string why = kill_copy(home, library, off_card, {library + "/g1/1.jpg"}); !why.empty())
    return out + why;
  if (std::string why = card.take_out(); !why.empty()) return out + why;
  if (std::string why = card.put_in("CARD1"); !why.empty()) return out + why;
  const std::string now = card.mount_point();
  const Json report = reply(card.start(command_line("recovery_report")).out, "OK recovery_report ");
  const Json want =
      Json::array({Json{{"source", now + "/DCIM/g0/1.jpg"},
                        {"destination", now + "/Export/1.jpg"},
                        {"detail", "(the copy recorded it as " + then +
                                       "/Export/1.jpg, copied from " + then + "/DCIM/g0/1.jpg)"}},
                   Json{{"source", now + "/DCIM/g1/1.jpg"},
                        {"destination", off_card + "/1.jpg"},
                        {"detail", "(the copy recorded it as " + off_card + "/1.jpg, copied from " +
                                       then + "/DCIM/g1/1.jpg)"}}});
  out += unless(report.is_object() && report["interrupted_copies"] == want,
                "the copies are not named where they are now: " + report.dump());
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ACameraCardThroughFuseHasNoTrashAndItsCopiesAreNamedWhereItIsPutBack) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  on_each_card_kind(card_without_a_trash);
}

// The cards of the cases below, each a FAT32 card with no name that lasts across mounts.
const CardKind kFat32OnItsImage = {"fat32", {"mkfs.vfat", "-F", "32"}, "fusefat", true};
const CardKind kFat32OnADevice = {"fat32", {"mkfs.vfat", "-F", "32"}, "fusefat", false};

// Reads volumes in this process as a start of the program reading them `reading` does, so that a
// plan written here names its photos as the program does.
void read_volumes_as(Reading reading) {
  if (reading == Reading::StatfsOnly) restrict_volume_id_sources({false, false, false, true});
}

// Two duplicate pairs in the folders g0 and g1 of `library`, photos of `seed` on, all of one
// modification time: two cards given the same seed hold files of the same paths, sizes and times.
void put_photos(const std::string& library, uint32_t seed) {
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  for (size_t i = 0; i < kCardPhotos.size(); i += 2) {
    const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed++), 90);
    for (size_t k = i; k < i + 2; ++k) {
      const std::string path = library + "/" + kCardPhotos[k];
      fixtures::write_file(path, bytes);
      (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
}

// A copy of <library>/g0/1.jpg into `folder`, killed once its file is made there; "" when it was
// killed.
std::string kill_copy(const std::string& home, const std::string& library,
                      const std::string& folder, Reading reading) {
  fs::create_directories(folder);
  const std::string sources = json_dump(Json::array({reviewed_json(library + "/g0/1.jpg")}));
  auto run = quendry::testing::run_dev(
      {"copy-plan", library, folder, "--crash-at", "after_copy_destination_created"},
      program_env(home, reading), sources);
  return run.signal == SIGKILL ? "" : "the copy was not killed: " + run.out + run.err;
}

struct CardsCase {
  const char* what;
  CardKind kind;
  Reading reading;
  bool library_on_the_card;  // else on a disk of its own, and the card takes a copy from it
  const char* why;           // why the card has no lasting name, as the developer tool says it
};

// What the developer tool says of a file on the card: no stable id, and why; "" when it says so.
std::string tool_says_no_stable_id(const std::string& home, const std::string& path,
                                   Reading reading, const std::string& why) {
  auto run = quendry::testing::run_dev({"file-id", path}, program_env(home, reading));
  const Json line = Json::parse(run.out, nullptr, false);
  if (line.is_object() && line.value("file_id", Json(0)).is_null() &&
      line.value("lasting", Json(true)) == false && line.value("not_lasting", Json()) == why)
    return "";
  return "file-id does not say the file has no stable id (" + why + "): " + run.out + run.err;
}

// Card A, whose volume has no lasting name, is read: its library dismisses a group and a copy onto
// it is killed. Card B, put in at the same place after it (on the same device number where there
// is a device), holds the same photos at the same paths, sizes and times, and a complete copy at
// the name A's copy was making. B is told nothing of A: no interrupted copy, no dismissal, no
// fingerprint; the person was told what is not remembered on A, and no journal names A.
std::string two_cards_one_place(const Scratch& scratch, const CardsCase& c) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  read_volumes_as(c.reading);
  const std::string home = scratch / "home";
  const int number = c.kind.without_device ? -1 : 100 + static_cast<int>(::getpid() % 800);
  Card a(scratch, c.kind, "a"), b(scratch, c.kind, "b");
  for (Card* card : {&a, &b})
    if (std::string why = card->make(); !why.empty()) return why;
  DiskLibrary disk(home, scratch / "media", scratch / "disk.img");
  if (!c.library_on_the_card) {
    if (std::string why = disk.make("DISK"); !why.empty()) return why;
  }
  if (std::string why = a.put_in("CARD", number); !why.empty()) return why;
  const std::string library = c.library_on_the_card ? a.library() : disk.library();
  if (c.library_on_the_card) put_photos(a.library(), 21);

  std::string out = tool_says_no_stable_id(home, a.mount_point(), c.reading, c.why);
  auto first = start_program(home, library,
                             std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                                 command_line("dismiss_group", R"({"groupId":0})") +
                                 command_line("dismissal_summary"),
                             c.reading);
  const Json selected = reply(first.out, "OK select_library ");
  const Json dismissed = reply(first.out, "OK dismissal_summary ");
  if (!dismissed.is_object() || dismissed["active"] != 1)
    return "the dismissal did not hold while the library was there: " + first.out + first.err;
  if (c.library_on_the_card)
    out += unless(selected.is_object() && selected.value("not_remembered", Json()).is_string(),
                  "the person was not told what is not remembered: " + first.out);
  const std::string export_folder = a.mount_point() + "/Export";
  if (std::string why = kill_copy(home, library, export_folder, c.reading); !why.empty())
    return why;
  if (c.library_on_the_card) {
    out += unless(journals_below(home).empty(), "a journal was kept for the card");
  } else {
    // The disk's journal names the copy while the card it was made on is in.
    const Json report = reply(report_of(disk), "OK recovery_report ");
    out += unless(report.is_object() && report["interrupted_copies"].size() == 1,
                  "the copy onto the card in place is not told: " + report.dump());
  }
  if (std::string why = a.take_out(); !why.empty()) return why;

  if (std::string why = b.put_in("CARD", number); !why.empty()) return why;
  if (c.library_on_the_card) put_photos(b.library(), 21);
  // A complete copy of B's own at the name A's copy was making.
  fixtures::write_file(export_folder + "/1.jpg",
                       fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 41), 90));
  const std::string b_library = c.library_on_the_card ? b.library() : disk.library();
  if (c.library_on_the_card)
    out += unless(photos_decoded(home, b_library, c.reading) == 4,
                  "card B's photos were given card A's fingerprints");
  auto second =
      start_program(home, b_library,
                    command_line("recovery_report") + std::string("{\"cmd\":\"start_scan\"}\n") +
                        kScanEnd + command_line("dismissal_summary"),
                    c.reading);
  const Json report = reply(second.out, "OK recovery_report ");
  out += unless(report.is_object() && report["interrupted_copies"].empty(),
                "card B is told of a copy: " + second.out + second.err);
  if (c.library_on_the_card) {
    const Json summary = reply(second.out, "OK dismissal_summary ");
    out += unless(summary.is_object() && summary["active"] == 0 && summary["stale_records"] == 0,
                  "card B is given card A's dismissal: " + second.out + second.err);
  }
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ACardWithoutALastingNameTellsTheNextCardAtItsPlaceNothing) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const CardsCase cases[] = {
      {"FUSE without a device", kFat32OnItsImage, Reading::Today, true, "no-disk"},
      {"a reader with no UUID source", kFat32OnADevice, Reading::StatfsOnly, true,
       "no-uuid-source"},
      {"a copy from a disk onto the card", kFat32OnItsImage, Reading::Today, false, "no-disk"},
  };
  int tried = 0;
  for (const CardsCase& c : cases) {
    if (std::string why = why_no_card(c.kind); !why.empty()) {
      std::cout << c.what << ": " << why << "\n";
      continue;
    }
    if (!c.library_on_the_card) {
      if (auto why = LoopImage::why_not("ext4"); !why.empty()) {
        std::cout << c.what << ": " << why << "\n";
        continue;
      }
    }
    Scratch scratch;
    const std::string report =
        quendry::testing::in_child([&] { return two_cards_one_place(scratch, c); });
    if (report.rfind("SKIP", 0) == 0) {
      std::cout << c.what << ": " << report << "\n";
      continue;
    }
    ++tried;
    EXPECT_EQ(report, "ok") << c.what;
  }
  if (tried == 0) GTEST_SKIP() << "no card can be mounted here";
}

// A byte-for-byte copy of a btrfs disk mounted beside its original: the kernel gives it a
// temporary fsid, made anew at each mount. A run killed on it is either reported once it is
// mounted again, or nothing was stored for it and the person was told so when choosing it.
std::string btrfs_copy_beside_its_original(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string home = scratch / "home";
  DiskLibrary original(home, scratch / "media", scratch / "original.img", "btrfs");
  if (std::string why = original.make("ORIGINAL", 3, 2); !why.empty()) return why;
  ::sync();
  fs::copy_file(original.image(), scratch / "copy.img");
  DiskLibrary copy(home, scratch / "media", scratch / "copy.img", "btrfs");
  copy.adopt_existing_image();
  if (std::string why = copy.plug_in("COPY"); !why.empty()) return why;

  const Json selected = reply(copy.start("").out, "OK select_library ");
  const std::string killed = copy.kill_run_after_the_trash(Reading::Today, "g0", "run-copy");
  if (std::string why = copy.unplug(); !why.empty()) return why;
  if (std::string why = copy.plug_in("COPY"); !why.empty()) return why;
  const Json report = reply(report_of(copy), "OK recovery_report ");

  std::string out;
  if (killed.empty()) {
    out += report_names_the_photo_in_the_trash(report, copy.library() + "/g0/1.jpg", "run-copy");
  } else {
    out += unless(
        selected.is_object() && selected.value("not_remembered", Json()).is_string(),
        "the run was refused (" + killed + ") but the person was not told: " + selected.dump());
    out += unless(journals_below(home).empty(), "a journal was kept for the copy");
    out += unless(
        fs::exists(copy.library() + "/g0/1.jpg") && safety_links_below(copy.library()).empty(),
        "the refused run touched the photo");
    out += report_tells_nothing(report);
  }
  return out.empty() ? "ok" : out;
}

TEST(DiskMemoryTest, ARunOnABtrfsCopyBesideItsOriginalIsReportedOrNeverStored) {
  if (auto why = LoopImage::why_not("btrfs"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(
      quendry::testing::in_child([&] { return btrfs_copy_beside_its_original(scratch); }));
}

}  // namespace
}  // namespace quendry::commands::testing
