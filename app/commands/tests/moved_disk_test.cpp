// A library on a disk that comes back as another device, or at another mount point, keeps what
// the program knew of it: the person's dismissals, the fingerprints (nothing is decoded again), and
// the journal of a run killed after a photo reached the volume's trash, whose report names the run
// and the photo where it is now and leaves no safety link behind. Real ext4 volumes on loop
// devices, in a child with mounts of its own; skipped where that cannot be had.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/tests/disk_library.h"
#include "app/commands/tests/killed_run.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sha256.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::moved_disk {
namespace {

namespace fs = std::filesystem;
using quendry::testing::LoopImage;
using quendry::testing::Scratch;

using quendry::commands::testing::command_line;
using quendry::commands::testing::DiskLibrary;
using quendry::commands::testing::kill_run;
using quendry::commands::testing::kScanEnd;
using quendry::commands::testing::reply;
using quendry::commands::testing::report_names_the_photo_in_the_trash;
using quendry::commands::testing::safety_links_below;
using quendry::commands::testing::start_program;
using quendry::commands::testing::unless;

// The library's folder g0 holds a photo and its copy.
void make_pair_library(const std::string& lib, uint32_t seed) {
  const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed), 90);
  for (const char* copy : {"0.jpg", "1.jpg"}) fixtures::write_file(lib + "/g0/" + copy, bytes);
}

std::string same_disk_as_another_device(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary disk(scratch / "home", scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK1"); !why.empty()) return why;
  auto first = disk.start(std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                          command_line("dismiss_group", R"({"groupId":1})") +
                          command_line("dismissal_summary"));
  const Json dismissed = reply(first.out, "OK dismissal_summary ");
  if (!dismissed.is_object() || dismissed["active"] != 1)
    return "the dismissal did not hold before: " + first.out + first.err;
  if (std::string why = disk.kill_run_after_the_trash(); !why.empty()) return why;

  if (std::string why = disk.unplug(); !why.empty()) return why;
  if (std::string why = disk.plug_in("STICK1"); !why.empty()) return why;

  std::string out;
  auto after = disk.start(command_line("recovery_report"));
  out += report_names_the_photo_in_the_trash(reply(after.out, "OK recovery_report "),
                                             disk.library() + "/g0/1.jpg");
  out += unless(safety_links_below(disk.library()).empty(), "a safety link was left");
  out += unless(disk.decoded_by_a_scan() == 0, "the second scan decoded photos again");
  auto again = disk.start(std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd +
                          command_line("dismissal_summary"));
  const Json kept = reply(again.out, "OK dismissal_summary ");
  out += unless(kept.is_object() && kept["active"] == 1,
                "the dismissal was forgotten: " + again.out + again.err);
  return out.empty() ? "ok" : out;
}

std::string same_disk_at_another_path(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  DiskLibrary disk(scratch / "home", scratch / "media", scratch / "stick.img");
  if (std::string why = disk.make("STICK1"); !why.empty()) return why;
  if (disk.decoded_by_a_scan() != 4) return "the first scan did not decode the photos";
  if (std::string why = disk.kill_run_after_the_trash(); !why.empty()) return why;

  // The old mount point is left behind, as after a crash, and the disk comes back beside it.
  if (std::string why = disk.unplug(); !why.empty()) return why;
  if (std::string why = disk.plug_in("STICK11"); !why.empty()) return why;

  std::string out;
  auto after = disk.start(command_line("recovery_report"));
  const Json report = reply(after.out, "OK recovery_report ");
  out += report_names_the_photo_in_the_trash(report, disk.library() + "/g0/1.jpg");
  if (report.is_object() && report["in_trash"].size() == 1) {
    const std::string detail = report["in_trash"][0]["detail"];
    out += unless(detail.find("/STICK1/Photos/g0/1.jpg") != std::string::npos,
                  "the detail does not give the recorded path: " + detail);
  }
  out += unless(safety_links_below(disk.library()).empty(), "a safety link was left");
  // The photos that stayed are known by their ids under the paths they had.
  out += unless(disk.decoded_by_a_scan() == 0, "the scan at the new path decoded photos again");
  return out.empty() ? "ok" : out;
}

TEST(MovedDiskTest, ADiskThatComesBackAsAnotherDeviceKeepsItsLibrarysMemory) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return same_disk_as_another_device(scratch); }));
}

TEST(MovedDiskTest, ADiskThatComesBackAtAnotherPathIsRecoveredWhereItIsNow) {
  if (auto why = LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return same_disk_at_another_path(scratch); }));
}

// Runs a shell command; its standard output without the last line break.
std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A journal that the last release left, named after the library folder's device number and
// holding device-number ids, with a run killed after its photo reached the trash: its photo in the
// trash shows it is this disk's, so it is moved to the folder's name (and found there from then
// on, whatever device the disk comes back as); the report names the run and the photo, and leaves
// no safety link.
TEST(MovedDiskTest, AJournalKeptUnderTheDeviceNumberStillReportsItsInterruptedRun) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  const std::string lib = scratch / "Photos";
  make_pair_library(lib, 5);
  struct stat root {};
  ASSERT_EQ(::stat(lib.c_str(), &root), 0);
  if (file_id_text(root, lib) == device_number_file_id(root))
    GTEST_SKIP() << "this volume is named by its device number: both names are one";

  struct stat photo {};
  ASSERT_EQ(::stat((lib + "/g0/1.jpg").c_str(), &photo), 0);
  ASSERT_EQ(kill_run(scratch.path(), lib), "");

  // The journal as the earlier version named and stamped it, with the photo's id in its form.
  const std::string journals = scratch / "state/brevalith/journals";
  const std::string now_name =
      sha256_hex("brevalith-journal-v2:" + file_id_text(root, lib)).substr(0, 32);
  const std::string old_name =
      sha256_hex("brevalith-journal-v2:" + device_number_file_id(root)).substr(0, 32);
  const std::string journal = journals + "/" + now_name + ".db";
  ASSERT_TRUE(fs::exists(journal));
  struct stat held {};
  ASSERT_EQ(::stat(journal.c_str(), &held), 0);
  shell("sqlite3 '" + journal + "' \"UPDATE meta SET value = '" + device_number_file_id(held) +
        "' WHERE key = 'db_physical_id'; UPDATE items SET file_id = '" +
        device_number_file_id(photo) + "'; PRAGMA wal_checkpoint(TRUNCATE);\"");
  ASSERT_FALSE(fs::exists(journal + "-wal"));
  fs::rename(journal, journals + "/" + old_name + ".db");

  auto after = start_program(scratch.path(), lib, command_line("recovery_report"));
  EXPECT_EQ(report_names_the_photo_in_the_trash(reply(after.out, "OK recovery_report "),
                                                lib + "/g0/1.jpg"),
            "")
      << after.out << after.err;
  EXPECT_EQ(safety_links_below(lib), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(journals + "/" + old_name + ".db"));
  EXPECT_FALSE(fs::exists(journals + "/" + old_name + ".db-wal"));
  EXPECT_TRUE(fs::exists(journal));
}

// A library folder moved as a whole keeps its id, so its runs' paths read where it is now: the
// report shows a photo the disk can no longer show at its path now, and the person's word on that
// path settles it.
TEST(MovedDiskTest, AWordOnAPhotoOfAMovedLibraryIsTakenAtItsPathNow) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  const std::string before = scratch / "Photos";
  const std::string lib = scratch / "Moved";
  make_pair_library(before, 9);
  ASSERT_EQ(kill_run(scratch.path(), before), "");
  // The trash is emptied, and the folder moved.
  fs::remove_all(scratch / "data/Trash");
  fs::rename(before, lib);

  const std::string photo = lib + "/g0/1.jpg";
  auto session = start_program(
      scratch.path(), lib,
      command_line("recovery_report") +
          command_line("resolve_unresolved", json_dump(Json{{"paths", Json::array({photo})}})));
  const Json report = reply(session.out, "OK recovery_report ");
  ASSERT_TRUE(report.is_object()) << session.out << session.err;
  ASSERT_EQ(report["unresolved"].size(), 1u) << report.dump();
  EXPECT_EQ(report["unresolved"][0]["path"], photo);
  EXPECT_NE(report["unresolved"][0]["reason"].get<std::string>().find(before + "/g0/1.jpg"),
            std::string::npos);
  const Json word = reply(session.out, "OK resolve_unresolved ");
  ASSERT_TRUE(word.is_object()) << session.out << session.err;
  EXPECT_EQ(word["unresolved"].size(), 0u) << word.dump();
  ASSERT_EQ(word["resolved"].size(), 1u) << word.dump();
  EXPECT_EQ(word["resolved"][0]["path"], photo);
  EXPECT_EQ(word["resolved"][0]["by"], "person");
}

}  // namespace
}  // namespace quendry::moved_disk
