// A removal run killed (SIGKILL) at each of its crash points, with the home trash and with a
// volume's own trash, then the next start as the user has it: a fresh process selects the
// library, reads the recovery report and starts a scan. Wherever the disk shows where the photo
// is, the scan starts; no safety link is left in the library; no photo lost a name or changed;
// every trash entry has a record that desktop file managers read, and every record its entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/commands/tests/cmd_runner.h"
#include "app/commands/tests/killed_run.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/testing/trashinfo_reader.h"

namespace quendry::commands {
namespace {

namespace fs = std::filesystem;
using quendry::commands::testing::command_line;
using quendry::commands::testing::reviewed_json;
using quendry::testing::read_file;
using quendry::testing::run_dev;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// One library and its own trash, journal and settings. `top` is where the library's volume
// begins (the scratch folder itself for the home trash, a disk of its own for a volume trash).
struct Library {
  std::string top, home, lib, outside, trash;
  bool volume_trash = false;
  std::map<ino_t, std::string> photos;  // inode -> bytes
  std::string plan;

  Library(const std::string& top_, const std::string& home_, bool volume_trash_)
      : top(top_),
        home(home_),
        lib(top_ + "/lib"),
        outside(top_ + "/outside"),
        volume_trash(volume_trash_) {
    trash = volume_trash_ ? top + "/.Trash-" + std::to_string(::geteuid()) : home + "/data/Trash";
    // g1: r1 moves and e1, edited since review, is skipped; g2: r2 is reached through a folder
    // link that leads out of the library and is refused after its intent is journaled.
    write_file(lib + "/s1.jpg", "one");
    write_file(lib + "/r1.jpg", "one");
    write_file(lib + "/e1.jpg", "one");
    write_file(lib + "/s2.jpg", "two");
    write_file(outside + "/r2.jpg", "two");
    fs::create_directory_symlink(outside, lib + "/linked");
    Json g1{{"group_id", "g1"},
            {"tier", "verified"},
            {"survivor", reviewed_json(lib + "/s1.jpg")},
            {"survivor_reason", "oldest"},
            {"removals", {reviewed_json(lib + "/r1.jpg"), reviewed_json(lib + "/e1.jpg")}}};
    Json g2{{"group_id", "g2"},
            {"tier", "verified"},
            {"survivor", reviewed_json(lib + "/s2.jpg")},
            {"survivor_reason", "oldest"},
            {"removals", {reviewed_json(lib + "/linked/r2.jpg")}}};
    write_file(lib + "/e1.jpg", "ONE");
    plan = json_dump(Json{{"run_id", "run-killed"}, {"groups", {g1, g2}}});
    for (const std::string& dir : {lib, outside})
      for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && !e.is_symlink())
          photos[quendry::testing::inode_of(e.path().string())] = read_file(e.path().string());
  }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home + "/home"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_STATE_HOME", home + "/state"}};
  }

  // Every regular file's names under the library's volume and the home folder, by inode.
  std::map<ino_t, std::vector<std::string>> names() const {
    std::map<ino_t, std::vector<std::string>> out;
    for (const std::string& root : {top, home}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
          out[st.st_ino].push_back(it->path().string());
      }
    }
    return out;
  }
};

// What went wrong in one case, "" when nothing did.
std::string check_case(Library& l, const std::string& point, const std::string& r1_state) {
  std::string out;
  auto expect = [&out](bool ok, const std::string& what) {
    if (!ok) out += what + "; ";
  };
  auto run = run_dev({"run-plan", l.lib, "--crash-at", point}, l.env(), l.plan);
  expect(run.signal == SIGKILL, "the run was not killed: " + run.out);

  // The next start, in a fresh process.
  const testing::CmdRun next = testing::run_cmd_tool(
      {"--settings", l.home + "/settings"},
      command_line("select_library", "{\"root\":\"" + l.lib + "\"}") +
          command_line("recovery_report") +
          command_line("start_scan", R"({"discardReview":true})") +
          R"({"wait":"event","name":["scan-complete","scan-failed"],"timeout_ms":60000})"
          "\n",
      l.env());
  expect(next.out.find("OK start_scan") != std::string::npos, "start_scan: " + next.out);
  expect(next.out.find("EVENT scan-complete") != std::string::npos, "scan: " + next.out);

  auto dump = run_dev({"journal", "dump", l.lib}, l.env());
  expect(dump.out.find("\"state\":\"indeterminate\"") == std::string::npos,
         "indeterminate: " + dump.out);
  expect(dump.out.find("\"path\":\"" + l.lib + "/r1.jpg\",\"state\":\"" + r1_state + "\"") !=
             std::string::npos,
         "r1 is not " + r1_state + ": " + dump.out);

  // Every photo keeps a name and its bytes; no safety link is left.
  const auto names = l.names();
  for (const auto& [ino, bytes] : l.photos) {
    auto it = names.find(ino);
    expect(it != names.end(), "inode " + std::to_string(ino) + " lost every name");
    if (it == names.end()) continue;
    for (const std::string& n : it->second) {
      expect(read_file(n) == bytes, n + " changed");
      expect(n.find(".qrguard-") == std::string::npos, "safety link left: " + n);
    }
  }
  // Every trash entry is a photo of the library with a record naming where it was.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(l.trash + "/files", ec)) {
    const std::string name = e.path().filename().string();
    const auto info = quendry::testing::parse_trashinfo(l.trash + "/info/" + name + ".trashinfo");
    // A volume trash records the path from the volume's top, so that it can be mounted elsewhere.
    const std::string want = l.volume_trash ? "lib/" + name : l.lib + "/" + name;
    expect(!quendry::testing::have_glib() || (info && info->path == want),
           "trash entry " + name + " has no valid record");
    expect(l.photos.count(quendry::testing::inode_of(e.path().string())) == 1,
           "trash entry " + name + " is not a photo of the library");
  }
  // And every record has its entry: a record a stopped call left alone would keep its name taken.
  for (const auto& e : fs::directory_iterator(l.trash + "/info", ec)) {
    const std::string entry = e.path().stem().string();
    expect(fs::exists(fs::symlink_status(l.trash + "/files/" + entry)),
           "trash record " + e.path().filename().string() + " has no entry");
  }
  return out;
}

struct Case {
  const char* point;
  const char* r1_state;  // the removal that moves, after recovery
};

// Each of the runner's and the trash call's points where a run can be killed.
constexpr Case kCases[] = {
    {"after_plan_journalled", "skipped"},      {"before_trashing_state", "skipped"},
    {"after_trashing_state", "skipped"},       {"after_safety_link", "skipped"},
    {"after_trash_info", "skipped"},           {"after_trash_rename", "trashed"},
    {"before_safety_link_removed", "trashed"}, {"after_os_trash_before_record", "trashed"},
    {"after_trashed_recorded", "trashed"},     {"before_skipped_state", "trashed"},
    {"after_skipped_state", "trashed"},        {"before_binding_skip_state", "trashed"},
    {"after_binding_skip_state", "trashed"},
};

TEST(InterruptedRunTest, TheNextStartSettlesAKillWithTheHomeTrash) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.point);
    Scratch scratch;
    Library l(scratch / "vol", scratch / "home", /*volume_trash=*/false);
    EXPECT_EQ(check_case(l, c.point, c.r1_state), "");
  }
}

TEST(InterruptedRunTest, TheNextStartSettlesAKillWithAVolumesOwnTrash) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  const std::string vol = scratch / "vol";
  // The home trash is on another volume, so the run uses the volume's .Trash-<uid>. One disk
  // serves every case, emptied before each, with a home of its own.
  const std::string report =
      quendry::testing::in_child_with_disk(scratch / "vol.img", vol, [&]() -> std::string {
        std::string out;
        int k = 0;
        for (const Case& c : kCases) {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(vol, ec)) fs::remove_all(entry.path());
          Library l(vol, scratch / ("home-" + std::to_string(k++)), /*volume_trash=*/true);
          if (std::string why = check_case(l, c.point, c.r1_state); !why.empty())
            out += std::string(c.point) + ": " + why + "\n";
        }
        return out;
      });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
}

// A failed trash call killed around its journal record: the photo never left its name.
TEST(InterruptedRunTest, TheNextStartSettlesAKillAroundAFailedTrashCall) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (const Case& c :
       {Case{"before_failed_state", "skipped"}, Case{"after_failed_state", "failed"}}) {
    SCOPED_TRACE(c.point);
    Scratch scratch;
    Library l(scratch / "vol", scratch / "home", /*volume_trash=*/false);
    write_file(l.trash, "not a folder");  // every trash call fails and leaves the photo
    EXPECT_EQ(check_case(l, c.point, c.r1_state), "");
  }
}

}  // namespace
}  // namespace quendry::commands
