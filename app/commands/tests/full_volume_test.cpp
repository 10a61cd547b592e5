// The folders the program writes to (journals and lock files under XDG_STATE_HOME; settings,
// caches and dismissals under XDG_DATA_HOME) on a small ext4 volume with 1 KiB blocks, filled
// until only a few KiB are left: the scan, the recovery report, a removal run, the journal
// listing and selecting the library through the command layer each end with a success or with an
// error that says the disk holding that folder is full, never with a signal; and no photo in
// the library or the trash loses or changes a byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/tests/cmd_runner.h"
#include "app/commands/tests/killed_run.h"
#include "engine/pipeline/testing/photo_fixtures.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sha256.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

namespace fs = std::filesystem;
using quendry::commands::testing::command_line;
using quendry::commands::testing::reviewed_json;
using quendry::testing::DevRun;
using quendry::testing::read_file;
using quendry::testing::run_dev;

// The state and settings folders on the small volume, and a library on a volume of its own with
// room (another ext4 disk: its name lasts, as a user's disk's does), so that its trash is its own
// .Trash-<uid> inside the test.
struct Setup {
  std::string disk;  // where the small volume is mounted
  std::string home;
  std::string top;  // the library's volume
  std::string lib;

  std::string state() const { return disk + "/state"; }
  std::string data() const { return disk + "/data"; }
  std::string settings() const { return data() + "/dev.brevalith.app"; }
  std::string caches() const { return settings() + "/caches"; }
  std::string journals() const { return state() + "/brevalith/journals"; }
  std::string trash() const { return top + "/.Trash-" + std::to_string(::geteuid()); }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home}, {"XDG_STATE_HOME", state()}, {"XDG_DATA_HOME", data()}};
  }
};

// Every photo's bytes under the library and in its trash, by content: each keeps its bytes
// whether a run moved it or not.
std::map<std::string, int> photo_hashes(const Setup& s) {
  std::map<std::string, int> out;
  for (const std::string& root : {s.lib, s.trash() + "/files"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file()) ++out[sha256_hex(read_file(it->path().string()))];
  }
  return out;
}

bool safety_link_left(const Setup& s) {
  for (const auto& e : fs::directory_iterator(s.lib))
    if (e.path().filename().string().rfind(".qrguard-", 0) == 0) return true;
  return false;
}

void write_photo(const std::string& path, uint32_t seed) {
  fixtures::write_file(path, fixtures::encode_jpeg(fixtures::smooth_image(64, 48, seed), 90));
}

// A plan that moves `removal` to the trash and keeps s1.jpg, its byte-identical twin.
std::string plan_for(const Setup& s, const std::string& run_id, const std::string& removal) {
  Json group{{"group_id", "g1"},
             {"tier", "verified"},
             {"survivor", reviewed_json(s.lib + "/s1.jpg")},
             {"survivor_reason", "oldest"},
             {"removals", {reviewed_json(removal)}}};
  return json_dump(Json{{"run_id", run_id}, {"groups", {group}}});
}

// What is wrong with an error text that should say the disk holding `folder` is full; "" when
// nothing is.
std::string unless_full(const std::string& text, const std::string& folder) {
  if (text.find(folder) == std::string::npos) return "names no " + folder + ": " + text;
  if (text.find(" is full") == std::string::npos) return "does not say full: " + text;
  for (const char* blame : {"ermission", "FAT", "file system", "I/O error", "os error 5)"})
    if (text.find(blame) != std::string::npos) return "blames something else: " + text;
  return "";
}

// The error a developer tool run ended with: the "error" member of its last line (an object's
// "message" for a command error), or "" when it succeeded.
std::string error_of(const DevRun& run) {
  auto lines = run.lines();
  if (lines.empty()) return "no output";
  const Json last = Json::parse(lines.back(), nullptr, /*allow_exceptions=*/false);
  if (!last.is_object() || !last.contains("error")) return "";
  const Json& e = last["error"];
  if (e.is_string()) return e.get<std::string>();
  return e.value("message", e.dump());
}

// One command of the round: it ended without a signal, with a success or an error naming the
// folder whose disk is full.
std::string check_run(const std::string& what, const DevRun& run, const std::string& folder) {
  if (!run.started) return what + ": not started; ";
  if (run.signal != 0) return what + ": killed by signal " + std::to_string(run.signal) + "; ";
  if (!(run.exit_code == 0) && !(run.exit_code == 1))
    return what + ": exit " + std::to_string(run.exit_code.code) + "; ";
  const bool failed = run.exit_code == 1;
  const std::string error = error_of(run);
  if (failed && error.empty()) return what + ": failed without an error: " + run.out + "; ";
  if (auto said = failed ? unless_full(error, folder) : ""; !said.empty())
    return what + ": " + said + "; ";
  return "";
}

// The page's order after choosing a library: select it, then ask for the recovery report.
std::string check_selection(const Setup& s) {
  auto run = commands::testing::run_cmd_tool(
      {},
      command_line("select_library", "{\"root\":\"" + s.lib + "\"}") +
          command_line("recovery_report"),
      s.env());
  if (!run.started) return "cmd: not started; ";
  if (run.signal != 0) return "cmd: killed by signal " + std::to_string(run.signal) + "; ";
  if (!(run.exit_code == 0)) return "cmd: exit " + std::to_string(run.exit_code.code) + "; ";
  std::string out;
  for (const std::string& line : run.lines()) {
    if (line.rfind("OK ", 0) == 0) continue;
    if (line.rfind("ERR ", 0) != 0) {
      out += "cmd: " + line + "; ";
      continue;
    }
    // The command layer's error record: {"kind": ..., "message": ...}.
    const Json record = Json::parse(line.substr(line.find('{')), nullptr, false);
    const std::string message = record.is_object() ? record.value("message", "") : "";
    if (auto said = unless_full(
            message, line.rfind("ERR recovery_report", 0) == 0 ? s.journals() : s.settings());
        !said.empty())
      out += "cmd: " + said + "; ";
  }
  return out;
}

// Room again: a scan completes, so the cache exists, and an empty run records a run, so the
// journal does. Each round starts from a library that was used before the disk filled.
std::string prepare(const Setup& s) {
  std::error_code ec;
  fs::remove(s.disk + "/.filler", ec);
  auto scan = run_dev({"scan", s.lib, "--settings", s.settings()}, s.env());
  if (!scan.succeeded()) return "prepare: scan: " + scan.out;
  auto run = run_dev({"run-plan", s.lib}, s.env(), R"({"run_id":"run-prepare","groups":[]})");
  if (!run.succeeded()) return "prepare: run-plan: " + run.out;
  return "";
}

// One amount of room: the five commands on the filled volume, then the photos checked.
std::string round_with(const Setup& s, uint64_t kib) {
  if (auto failed = prepare(s); !failed.empty()) return failed;
  // A fresh twin of s1 for this round's run to move.
  const std::string removal = s.lib + "/r" + std::to_string(kib) + ".jpg";
  fs::copy_file(s.lib + "/s1.jpg", removal);
  const std::string plan = plan_for(s, "run-" + std::to_string(kib), removal);
  const std::map<std::string, int> before = photo_hashes(s);
  if (!quendry::testing::fill_volume(s.disk, kib * 1024)) return "the volume never filled";

  std::string out;
  out +=
      check_run("scan", run_dev({"scan", s.lib, "--settings", s.settings()}, s.env()), s.caches());
  out += check_run("recovery-report", run_dev({"recovery-report", s.lib}, s.env()), s.journals());
  out += check_run("run-plan", run_dev({"run-plan", s.lib}, s.env(), plan), s.journals());
  out += check_run("journal runs", run_dev({"journal", "runs", s.lib}, s.env()), s.journals());
  out += check_selection(s);
  if (photo_hashes(s) != before) out += "a photo was lost or changed; ";
  if (safety_link_left(s)) out += "a safety link was left in the library; ";
  return out;
}

// The library's volume, mounted at `at`; nothing when it cannot be had.
std::optional<quendry::testing::LoopDevice> mount_library_disk(
    const quendry::testing::Scratch& scratch, const std::string& at) {
  auto image = quendry::testing::LoopImage::small_ext4(scratch / "top.img", 16u << 20);
  if (!image) return std::nullopt;
  return image->mount_at(at);
}

// Mounts the small volume and the library's volume in the child, makes the library, and runs one
// round per amount of room left.
std::string every_round(const quendry::testing::Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  auto image = quendry::testing::LoopImage::small_ext4(scratch / "disk.img", 8u << 20);
  if (!image) return "mkfs failed";
  Setup s{scratch / "disk", scratch / "home", scratch / "top", ""};
  auto device = image->mount_at(s.disk);
  if (!device) return "mount failed";
  auto library_disk = mount_library_disk(scratch, s.top);
  if (!library_disk) return "the library's disk could not be mounted";
  s.lib = s.top + "/lib";
  write_photo(s.lib + "/s1.jpg", 1);
  write_photo(s.lib + "/p2.jpg", 2);
  write_photo(s.lib + "/p3.jpg", 3);
  fs::create_directories(s.home);

  std::string out;
  for (uint64_t kib : {8u, 16u, 24u, 32u, 48u})
    if (auto failed = round_with(s, kib); !failed.empty())
      out += std::to_string(kib) + " KiB left: " + failed + "\n";
  return out.empty() ? "ok" : out;
}

// A library never run before, whose journal cannot be made on the full state disk: the run
// names the journals folder, says the disk is full and that nothing was moved, and moves nothing.
std::string first_run_on_a_full_disk(const quendry::testing::Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  auto image = quendry::testing::LoopImage::small_ext4(scratch / "disk.img", 8u << 20);
  if (!image) return "mkfs failed";
  Setup s{scratch / "disk", scratch / "home", scratch / "top", ""};
  auto device = image->mount_at(s.disk);
  if (!device) return "mount failed";
  auto library_disk = mount_library_disk(scratch, s.top);
  if (!library_disk) return "the library's disk could not be mounted";
  s.lib = s.top + "/lib";
  write_photo(s.lib + "/s1.jpg", 1);
  fs::copy_file(s.lib + "/s1.jpg", s.lib + "/r1.jpg");
  fs::create_directories(s.home);
  const std::string plan = plan_for(s, "run-first", s.lib + "/r1.jpg");
  const std::map<std::string, int> before = photo_hashes(s);

  std::string out;
  // No room for the private folder itself, then room for it but not for the journal.
  for (uint64_t kib : {0u, 16u}) {
    std::error_code ec;
    fs::remove_all(s.state(), ec);
    fs::remove(s.disk + "/.filler", ec);
    fs::create_directories(s.state());
    if (!quendry::testing::fill_volume(s.disk, kib * 1024)) return "the volume never filled";
    auto run = run_dev({"run-plan", s.lib}, s.env(), plan);
    const std::string error = error_of(run);
    if (!(run.exit_code == 1))
      out += std::to_string(kib) + " KiB: the run did not fail: " + run.out;
    if (auto said = unless_full(error, s.journals()); !said.empty())
      out += std::to_string(kib) + " KiB: " + said + "; ";
    if (error.find("nothing was moved") == std::string::npos)
      out += std::to_string(kib) + " KiB: does not say nothing was moved: " + error + "; ";
    if (photo_hashes(s) != before || !fs::exists(s.lib + "/r1.jpg"))
      out += std::to_string(kib) + " KiB: a photo moved or changed; ";
  }
  return out.empty() ? "ok" : out;
}

TEST(FullVolumeTest, AFirstRunOnAFullStateDiskNamesTheFolderAndMovesNothing) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  quendry::testing::Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return first_run_on_a_full_disk(scratch); }));
}

TEST(FullVolumeTest, ANearlyFullStateAndSettingsDiskNeverKillsTheProgram) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  quendry::testing::Scratch scratch;
  EXPECT_CHILD_OK(quendry::testing::in_child([&] { return every_round(scratch); }));
}

}  // namespace
}  // namespace quendry::commands
