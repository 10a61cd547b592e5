// A volume without a name that lasts across mounts, taken out and another put in at its place
// while the program runs: on a kernel that gives a freed mount id and device number to the next
// mount (before 6.8, as Debian 12's), the second may come back with both, and must still be told
// nothing of the first: no dismissal, no fingerprint. The person is told the library is
// remembered only while the program runs and no disk is mounted or unmounted. Real tmpfs mounts
// in a child with mounts of its own, the program one `quendry-dev cmd` process throughout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <string>
#include <vector>

#include "app/commands/tests/disk_library.h"
#include "app/commands/tests/tool_session.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands::testing {
namespace {

using quendry::testing::Scratch;

constexpr const char* kRememberedThisRun =
    "only while Quendry runs and no disk is mounted or unmounted";

// A 24-bit BMP of a smooth picture: every picture of one size has one file size, so that photos
// of another tmpfs can match the first's by inode, size and time alone.
std::vector<uint8_t> bmp_of(uint32_t seed) {
  constexpr uint32_t kWidth = 64, kHeight = 48;  // rows of 192 bytes: no padding
  const fixtures::RgbImage img = fixtures::smooth_image(kWidth, kHeight, seed);
  const auto pixels = static_cast<uint32_t>(img.rgb.size());
  std::array<uint8_t, 54> header{'B', 'M'};
  auto put32 = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, 54 + pixels);
  put32(10, 54);
  put32(14, 40);
  put32(18, kWidth);
  put32(22, kHeight);
  header[26] = 1;   // planes
  header[28] = 24;  // bits per pixel
  put32(34, pixels);
  std::vector<uint8_t> out(header.begin(), header.end());
  // Bottom row first, each pixel blue, green, red.
  for (uint32_t y = kHeight; y-- > 0;) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const size_t at = (y * kWidth + x) * 3;
      out.insert(out.end(), {img.rgb[at + 2], img.rgb[at + 1], img.rgb[at]});
    }
  }
  return out;
}

// The photos g0/0.bmp, g0/1.bmp, g1/0.bmp, g1/1.bmp of `library`, pictures of the seeds given,
// made in that order (a fresh tmpfs gives them the same inode numbers) and all of one time.
void put_bmp_photos(const std::string& library, const std::array<uint32_t, 4>& seeds) {
  const char* names[] = {"g0/0.bmp", "g0/1.bmp", "g1/0.bmp", "g1/1.bmp"};
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  for (size_t k = 0; k < 4; ++k) {
    const std::string path = library + "/" + names[k];
    fixtures::write_file(path, bmp_of(seeds[k]));
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

// "<device number>/<mount id>" of the mount a folder is on, the id the kernel may give again.
std::string device_and_mount(const std::string& folder) {
  struct statx sx {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_MNT_ID, &sx) != 0) return "?";
  return std::to_string(::makedev(sx.stx_dev_major, sx.stx_dev_minor)) + "/" +
         std::to_string(sx.stx_mnt_id);
}

// The folders ("g0", "g1") of a group's members, sorted.
std::vector<std::string> member_folders(const Json& group) {
  std::vector<std::string> out;
  if (!group.is_object() || !group.contains("members")) return out;
  for (const Json& m : group["members"]) {
    const std::string path = m["path"].get<std::string>();
    const size_t end = path.rfind('/');
    const size_t begin = path.rfind('/', end - 1);
    out.push_back(path.substr(begin + 1, end - begin - 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The program, kept running: each command's answer as the JSON after "OK <name> " (null for a
// refusal), waiting for asynchronous work where asked.
class Program {
 public:
  explicit Program(const std::string& home) : session_(args(home), env(home)) {}
  bool started() const { return session_.started(); }

  Json answer(const std::string& name, const std::string& args_json = "") {
    session_.send(command_line(name, args_json));
    for (;;) {
      const std::string line = session_.next_starting("");
      if (line.empty()) return Json();
      if (line.rfind("OK " + name + " ", 0) == 0)
        return Json::parse(line.substr(name.size() + 4), nullptr, false);
      if (line.rfind("ERR " + name + " ", 0) == 0) return Json();
    }
  }
  // A scan of the selected library to its end; its final event's line.
  std::string scan() {
    session_.send(command_line("start_scan") + kScanEnd);
    std::string end;
    do end = session_.next_starting("EVENT scan-");
    while (end.rfind("EVENT scan-progress ", 0) == 0);
    return end;
  }
  // Waits until no work of the program runs (thumbnails included): it then holds no photo open.
  void wait_idle() {
    session_.send("{\"wait\":\"idle\",\"timeout_ms\":60000}\n{\"echo\":\"idle\"}\n");
    (void)session_.next_starting("ECHO idle");
  }
  std::string said() const { return session_.out() + session_.err(); }

 private:
  static std::vector<std::string> args(const std::string& home) {
    return {"cmd", "--settings", home + "/settings"};
  }
  static Env env(const std::string& home) {
    Env e = program_env(home);
    e.emplace_back("QUENDRY_DEV_MOUNT_IDS", "reused");
    return e;
  }
  ToolSession session_;
};

// Answers "ok" or what went wrong.
std::string tmpfs_again_in_one_run(const Scratch& scratch) {
  if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
  const std::string at = scratch / "media/RAM";
  const std::string library = at + "/Photos";
  if (!quendry::testing::mount_tmpfs(at)) return "SKIP tmpfs mount refused";
  // Two pairs of copies, each in a folder of its own.
  put_bmp_photos(library, {1, 1, 2, 2});
  Program program(scratch / "home");
  if (!program.started()) return "the program did not start";

  std::string out;
  const Json selected = program.answer("select_library", json_dump(Json{{"root", library}}));
  const Json told = selected.is_object() ? selected["not_remembered"] : Json();
  out += unless(
      told.is_string() && told.get<std::string>().find(kRememberedThisRun) != std::string::npos,
      "the person is not told the library is remembered only while the program runs "
      "and no disk is mounted or unmounted: " +
          selected.dump());
  if (std::string end = program.scan(); end.rfind("EVENT scan-complete ", 0) != 0)
    return "the first scan did not complete: " + end;
  int g0 = -1;
  for (int g = 0; g < 2; ++g) {
    if (member_folders(program.answer("group_detail", "{\"groupId\":" + std::to_string(g) + "}")) ==
        std::vector<std::string>{"g0", "g0"})
      g0 = g;
  }
  if (g0 < 0) return "no group holds the copies of g0: " + program.said();
  program.answer("dismiss_group", "{\"groupId\":" + std::to_string(g0) + "}");
  const Json held = program.answer("dismissal_summary");
  if (!held.is_object() || held["active"] != 1) return "the dismissal did not hold: " + held.dump();
  program.answer("select_library", R"({"root":"mock://Photos"})");
  program.wait_idle();

  const std::string first_place = device_and_mount(at);
  if (!quendry::testing::unmount(at)) return "the tmpfs could not be unmounted: it is busy";
  if (!quendry::testing::mount_tmpfs(at)) return "the second tmpfs could not be mounted";
  const std::string second_place = device_and_mount(at);
  std::cout << "device/mount id: " << first_place << " then " << second_place
            << (first_place == second_place ? " (both came back)" : "") << std::endl;
  // The same pictures at the same paths, sizes and times, paired across the folders: a
  // fingerprint of the first tmpfs would pair them as before.
  put_bmp_photos(library, {1, 2, 1, 2});
  program.answer("select_library", json_dump(Json{{"root", library}}));
  if (std::string end = program.scan(); end.rfind("EVENT scan-complete ", 0) != 0)
    return "the second scan did not complete: " + end;
  const Json summary = program.answer("dismissal_summary");
  out += unless(summary.is_object() && summary["active"] == 0 && summary["stale_records"] == 0,
                "the second tmpfs is given the first's dismissal: " + summary.dump());
  for (int g = 0; g < 2; ++g) {
    const std::vector<std::string> folders =
        member_folders(program.answer("group_detail", "{\"groupId\":" + std::to_string(g) + "}"));
    out += unless(
        folders == std::vector<std::string>{"g0", "g1"},
        "group " + std::to_string(g) + " pairs the photos as the first tmpfs's fingerprints did");
  }
  return out.empty() ? "ok" : out;
}

TEST(MountNamesTest, ATmpfsPutInWhereAnotherWasTellsNothingOfItWhereMountIdsComeBack) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  Scratch scratch;
  const std::string report =
      quendry::testing::in_child([&] { return tmpfs_again_in_one_run(scratch); });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "ok");
}

}  // namespace
}  // namespace quendry::commands::testing
