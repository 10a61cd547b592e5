// Test support for libraries on real disks that go and come back: an ext4 disk image holding a
// photo library of two duplicate pairs, mounted as a desktop mounts a stick; the program's own
// folders on the system disk; starts of the program through `quendry-dev cmd`; a run killed right
// after its photo reached the volume's trash. Root only, inside a child with mounts of its own
// (quendry::testing::in_child + private_mounts).
#pragma once

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/tests/killed_run.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands::testing {

using Env = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kScanEnd =
    R"({"wait":"event","name":["scan-complete","scan-failed"],"timeout_ms":60000})"
    "\n";

// The JSON of the last line that begins with `prefix`, null when there is none.
inline Json reply(const std::string& out, const std::string& prefix) {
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
inline std::vector<std::string> safety_links_below(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().string().find(".qrguard-") != std::string::npos)
      out.push_back(it->path().string());
  return out;
}

inline std::string unless(bool cond, const std::string& what) {
  return cond ? "" : what + "; ";
}

// How the program reads volumes in one start (QUENDRY_DEV_VOLUME_SOURCES): every way, or as the
// last release did (every id by the device number), or only as statfs answers.
enum class Reading { Today, LastRelease, StatfsOnly };

inline const char* sources_value(Reading r) {
  switch (r) {
    case Reading::Today:
      return nullptr;
    case Reading::LastRelease:
      return "none";
    case Reading::StatfsOnly:
      return "fsid";
  }
  return nullptr;
}

// The reviewed record of a photo as a program reading volumes `reading` would plan it.
inline Json reviewed_as(const std::string& path, Reading reading) {
  Json reviewed = reviewed_json(path);
  if (reading == Reading::LastRelease) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    reviewed["file_id"] = device_number_file_id(st);
  }
  return reviewed;
}

// The environment of a start of the program that keeps its folders below `home` and reads volumes
// `reading`.
inline Env program_env(const std::string& home, Reading reading = Reading::Today) {
  Env e{{"HOME", home + "/home"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_STATE_HOME", home + "/state"}};
  if (const char* v = sources_value(reading)) e.emplace_back("QUENDRY_DEV_VOLUME_SOURCES", v);
  return e;
}

// One start of the program with its folders below `home`: `library` selected, then `then`.
inline quendry::testing::DevRun start_program(const std::string& home, const std::string& library,
                                              const std::string& then,
                                              Reading reading = Reading::Today) {
  return quendry::testing::run_dev(
      {"cmd", "--settings", home + "/settings"}, program_env(home, reading),
      command_line("select_library", json_dump(Json{{"root", library}})) + then);
}

// How many photos a scan of `library` decoded (the rest came from the fingerprint cache); -1 when
// it failed.
inline int photos_decoded(const std::string& home, const std::string& library,
                          Reading reading = Reading::Today) {
  auto run = quendry::testing::run_dev({"scan", library, "--settings", home + "/settings"},
                                       program_env(home, reading));
  const Json out = Json::parse(run.out, nullptr, false);
  return out.is_object() && out.contains("decoded") ? out["decoded"].get<int>() : -1;
}

// A run on `library` that moves <folder>/1.jpg and keeps <folder>/0.jpg, killed at `point` (by
// default right after the photo reached the trash); "" when it was killed.
inline std::string kill_run(const std::string& home, const std::string& library,
                            Reading reading = Reading::Today, const std::string& folder = "g0",
                            const std::string& run_id = "run-killed",
                            const std::string& point = "after_os_trash_before_record") {
  const std::string dir = library + "/" + folder;
  Json group = {{"group_id", folder},
                {"tier", "verified"},
                {"survivor", reviewed_as(dir + "/0.jpg", reading)},
                {"survivor_reason", "oldest"},
                {"removals", Json::array({reviewed_as(dir + "/1.jpg", reading)})}};
  const std::string plan = json_dump(Json{{"run_id", run_id}, {"groups", Json::array({group})}});
  auto run = quendry::testing::run_dev({"run-plan", library, "--crash-at", point},
                                       program_env(home, reading), plan);
  return run.signal == SIGKILL ? "" : "the run was not killed: " + run.out + run.err;
}

// A removable disk holding a photo library (folder "Photos": g0, g1, ..., each a photo and its
// copy).
class DiskLibrary {
 public:
  // `home` holds the program's folders; `image` the disk, of `fs_type` ("ext4" or "btrfs");
  // mount points go below `media`.
  DiskLibrary(std::string home, std::string media, std::string image, std::string fs_type = "ext4")
      : home_(std::move(home)),
        media_(std::move(media)),
        image_path_(std::move(image)),
        fs_type_(std::move(fs_type)) {}

  // "" when a fresh disk is made, mounted at media/<name> (on loop device `number` when one is
  // given) and holds a library of `pairs` folders, else why not. `seed` chooses the photos: two
  // disks made with other seeds hold other photos.
  std::string make(const std::string& name, uint32_t seed = 3, int pairs = 2,
                   std::optional<int> number = std::nullopt) {
    image_ = fs_type_ == "btrfs"
                 ? quendry::testing::LoopImage::make(image_path_, 128u << 20, "btrfs", {"-q", "-f"})
                 : quendry::testing::LoopImage::make(image_path_, 32u << 20, "ext4",
                                                     {"-q", "-F", "-m", "0"});
    if (!image_) return "mkfs failed";
    std::string why = number ? plug_in_as(*number, name) : plug_in(name);
    if (!why.empty()) return why;
    for (int g = 0; g < pairs; ++g) {
      const auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed++), 90);
      for (const char* copy : {"0.jpg", "1.jpg"})
        fixtures::write_file(library() + "/g" + std::to_string(g) + "/" + copy, bytes);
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

  // Mounts the disk at media/<name> on loop device `number`, which the disk before it may have
  // had: the same device number and mount point for another disk.
  std::string plug_in_as(int number, const std::string& name) {
    mount_point_ = media_ + "/" + name;
    auto device = quendry::testing::LoopDevice::attach_as(number, image_path_);
    if (!device) return "SKIP loop device " + std::to_string(number) + " is taken";
    if (!quendry::testing::mount_device(*device, fs_type_, mount_point_)) return "mount failed";
    held_ = std::move(*device);
    return "";
  }

  // Unmounts it; a device it was given by plug_in_as is let go, so that its number is free.
  std::string unplug() {
    if (!quendry::testing::unmount(mount_point_)) return "unmount failed";
    held_.reset();
    return "";
  }

  std::string library() const { return mount_point_ + "/Photos"; }
  std::string trash_files() const { return mount_point_ + "/.Trash-0/files"; }
  const std::string& image() const { return image_path_; }

  // Takes the image file as it is (a byte-for-byte copy of another disk's, say).
  void adopt_existing_image() {
    image_ = quendry::testing::LoopImage::existing(image_path_, fs_type_);
  }

  // One start of the program: the library selected, then `then`.
  quendry::testing::DevRun start(const std::string& then, Reading reading = Reading::Today) const {
    return start_program(home_, library(), then, reading);
  }

  // The dismissals a scan finds active; -1 when the scan did not answer.
  int active_dismissals_after_a_scan(Reading reading = Reading::Today) const {
    auto run = start(
        std::string("{\"cmd\":\"start_scan\"}\n") + kScanEnd + command_line("dismissal_summary"),
        reading);
    const Json summary = reply(run.out, "OK dismissal_summary ");
    return summary.is_object() ? summary["active"].get<int>() : -1;
  }

  // A run that moves <folder>/1.jpg and keeps <folder>/0.jpg, killed at `point` (by default
  // right after the photo reached the volume's trash).
  std::string kill_run_after_the_trash(
      Reading reading = Reading::Today, const std::string& folder = "g0",
      const std::string& run_id = "run-killed",
      const std::string& point = "after_os_trash_before_record") const {
    if (std::string why = kill_run(home_, library(), reading, folder, run_id, point); !why.empty())
      return why;
    if (point == "after_os_trash_before_record" &&
        !std::filesystem::exists(trash_files() + "/1.jpg"))
      return "the photo is not in the volume's trash";
    return "";
  }

  // How many photos a scan decoded (the rest came from the fingerprint cache); -1 when it failed.
  int decoded_by_a_scan(Reading reading = Reading::Today) const {
    return photos_decoded(home_, library(), reading);
  }

 private:
  std::string home_, media_, image_path_, fs_type_, mount_point_;
  std::optional<quendry::testing::LoopImage> image_;
  std::vector<quendry::testing::LoopDevice> devices_;
  std::optional<quendry::testing::LoopDevice> held_;
};

// The report after the kill names the run and the photo in the volume's trash at `path`.
inline std::string report_names_the_photo_in_the_trash(const Json& report, const std::string& path,
                                                       const std::string& run_id = "run-killed") {
  if (!report.is_object()) return "no recovery report; ";
  std::string out;
  out += unless(report["stopped_runs"].size() == 1 && report["stopped_runs"][0]["run_id"] == run_id,
                "the killed run is not named: " + report.dump());
  out += unless(report["in_trash"].size() == 1 && report["in_trash"][0]["path"] == path,
                "the photo is not in in_trash at " + path + ": " + report.dump());
  out += unless(report["unresolved"].empty(), "items left unresolved: " + report.dump());
  return out;
}

// The report tells of no run at all.
inline std::string report_tells_nothing(const Json& report) {
  if (!report.is_object()) return "no recovery report; ";
  std::string out;
  for (const char* key :
       {"stopped_runs", "in_trash", "left_trash", "out_of_reach", "unresolved", "items"})
    if (report.contains(key) && !report[key].empty())
      out += std::string("the report tells of ") + key + ": " + report.dump() + "; ";
  return out;
}

}  // namespace quendry::commands::testing
