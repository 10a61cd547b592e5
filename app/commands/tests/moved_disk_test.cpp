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
using quendry::commands::testing::reviewed_json;

// The library's folder g0 holds a photo and its copy.
void make_pair_library(const std::string& lib, uint32_t seed) {
  const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed), 90);
  for (const char* copy : {"0.jpg", "1.jpg"}) fixtures::write_file(lib + "/g0/" + copy, bytes);
}

// A run that moves g0/1.jpg and keeps g0/0.jpg, killed right after the photo reached the trash;
// "" when it was killed there.
std::string kill_run_after_the_trash(const std::string& lib,
                                     const std::vector<std::pair<std::string, std::string>>& env) {
  Json group = {{"group_id", "g0"},
                {"tier", "verified"},
                {"survivor", reviewed_json(lib + "/g0/0.jpg")},
                {"survivor_reason", "oldest"},
                {"removals", Json::array({reviewed_json(lib + "/g0/1.jpg")})}};
  const std::string plan =
      json_dump(Json{{"run_id", "run-killed"}, {"groups", Json::array({group})}});
  auto run = quendry::testing::run_dev(
      {"run-plan", lib, "--crash-at", "after_os_trash_before_record"}, env, plan);
  return run.signal == SIGKILL ? "" : "the run was not killed: " + run.out + run.err;
}

// A home of its own in `scratch` for the program's folders.
std::vector<std::pair<std::string, std::string>> home_in(const Scratch& scratch) {
  return {{"HOME", scratch / "home"},
          {"XDG_DATA_HOME", scratch / "data"},
          {"XDG_STATE_HOME", scratch / "state"}};
}

constexpr const char* kScanEnd = R"({"wait":"event","name":["scan-complete","scan-failed"]})"
                                 "\n";

// The JSON of the first line that begins with `prefix`, null when there is none.
Json reply(const std::string& out, const std::string& prefix) {
  std::size_t at = out.rfind("\n" + prefix);
  if (at == std::string::npos) {
    if (out.rfind(prefix, 0) != 0) return Json();
    at = 0;
  } else {
    ++at;
  }
  const std::size_t end = out.find('\n', at);
  return Json::parse(out.substr(at + prefix.size(), end - at - prefix.size()), nullptr, false);
}

// Safety links ("." + name + ".qrguard-...") anywhere below the folder.
std::vector<std::string> safety_links_below(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find(".qrguard-") != std::string::npos)
      out.push_back(it->path().string());
  return out;
}

// A removable disk as a desktop mounts it, holding a photo library of two duplicate pairs; the
// program's own folders on the system disk.
class MovedDisk {
 public:
  explicit MovedDisk(const Scratch& scratch)
      : home_(scratch / "home"), media_(scratch / "media"), image_path_(scratch / "stick.img") {}

  // "" when the disk is mounted at media/<name> with its library made, else why not.
  std::string plug_in_first_time(const std::string& name) {
    image_ = LoopImage::make(image_path_, 32u << 20, "ext4", {"-q", "-F", "-m", "0"});
    if (!image_) return "mkfs failed";
    if (std::string why = plug_in(name); !why.empty()) return why;
    uint32_t seed = 3;
    for (const char* group : {"g0", "g1"}) {
      const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed++), 90);
      for (const char* copy : {"0.jpg", "1.jpg"})
        fixtures::write_file(library() + "/" + group + "/" + copy, bytes);
    }
    return "";
  }

  // Mounts the disk at media/<name> as a new device; the device it had stays attached (as when
  // it comes back on another port before the old one was let go), so the number is new.
  std::string plug_in(const std::string& name) {
    mount_point_ = media_ + "/" + name;
    auto device = image_->mount_at(mount_point_);
    if (!device) return "mount at " + mount_point_ + " failed";
    devices_.push_back(std::move(*device));
    return "";
  }

  std::string unplug() { return quendry::testing::unmount(mount_point_) ? "" : "unmount failed"; }

  std::string library() const { return mount_point_ + "/Photos"; }
  std::string trash_files() const { return mount_point_ + "/.Trash-0/files"; }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home_ + "/home"},
            {"XDG_DATA_HOME", home_ + "/data"},
            {"XDG_STATE_HOME", home_ + "/state"}};
  }

  // One start of the program: the library selected, then `then`.
  quendry::testing::ChildRun start(const std::string& then) const {
    return quendry::testing::run_dev(
        {"cmd", "--settings", home_ + "/settings"}, env(),
        command_line("select_library", json_dump(Json{{"root", library()}})) + then);
  }

  // A run that moves g0/1.jpg, killed right after the photo reached the volume's trash.
  std::string kill_run_after_the_trash() const {
    if (std::string why = moved_disk::kill_run_after_the_trash(library(), env()); !why.empty())
      return why;
    if (!fs::exists(trash_files() + "/1.jpg")) return "the photo is not in the volume's trash";
    return "";
  }

  // How many photos a scan decoded (the rest came from the fingerprint cache).
  int decoded_by_a_scan() const {
    auto run =
        quendry::testing::run_dev({"scan", library(), "--settings", home_ + "/settings"}, env());
    const Json out = Json::parse(run.out, nullptr, false);
    return out.is_object() && out.contains("decoded") ? out["decoded"].get<int>() : -1;
  }

 private:
  std::string home_, media_, image_path_, mount_point_;
  std::optional<LoopImage> image_;
  std::vector<quendry::testing::LoopDevice> devices_;
};

std::string unless(bool cond, const std::string& what) {
  return cond ? "" : what + "; ";
}

// The report after the kill names the run and the photo in the volume's trash at its path now.
std::string report_names_the_photo_in_the_trash(const Json& report, const std::string& path) {
  if (!report.is_object()) return "no recovery report; ";
  std::string out;
  out += unless(
      report["stopped_runs"].size() == 1 && report["stopped_runs"][0]["run_id"] == "run-killed",
      "the killed run is not named: " + report.dump());
  out += unless(report["in_trash"].size() == 1 && report["in_trash"][0]["path"] == path,
                "the photo is not in in_trash at " + path + ": " + report.dump());
  out += unless(report["unresolved"].empty(), "items left unresolved: " + report.dump());
  return out;
}

std::string same_disk_as_another_device(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  MovedDisk disk(scratch);
  if (std::string why = disk.plug_in_first_time("STICK1"); !why.empty()) return why;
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
  MovedDisk disk(scratch);
  if (std::string why = disk.plug_in_first_time("STICK1"); !why.empty()) return why;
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
  const auto env = home_in(scratch);
  struct stat root {};
  ASSERT_EQ(::stat(lib.c_str(), &root), 0);
  if (file_id_text(root, lib) == device_number_file_id(root))
    GTEST_SKIP() << "this volume is named by its device number: both names are one";

  struct stat photo {};
  ASSERT_EQ(::stat((lib + "/g0/1.jpg").c_str(), &photo), 0);
  ASSERT_EQ(kill_run_after_the_trash(lib, env), "");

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

  auto after =
      quendry::testing::run_dev({"cmd", "--settings", scratch / "settings"}, env,
                                command_line("select_library", json_dump(Json{{"root", lib}})) +
                                    command_line("recovery_report"));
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
  const auto env = home_in(scratch);
  ASSERT_EQ(kill_run_after_the_trash(before, env), "");
  // The trash is emptied, and the folder moved.
  fs::remove_all(scratch / "data/Trash");
  fs::rename(before, lib);

  const std::string photo = lib + "/g0/1.jpg";
  auto session = quendry::testing::run_dev(
      {"cmd", "--settings", scratch / "settings"}, env,
      command_line("select_library", json_dump(Json{{"root", lib}})) +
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
