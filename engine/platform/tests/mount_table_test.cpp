// The mount table: its lines read field by field, the mount each path shows through the tree, and
// the process's copy of it, read once and again only after the table changed, from any thread.
#include "engine/platform/mount_table.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/desktop_mounts.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/thread.h"

namespace quendry {
namespace {

using testing::Scratch;

// Each field of a line, escapes decoded (the kernel writes a space, a tab, a newline and a
// backslash of a path as \040, \011, \012 and \134); a line that is not one gives nothing.
TEST(MountTableTest, ALineIsReadFieldByField) {
  const struct {
    const char* line;
    std::optional<MountInfoLine> read;
  } cases[] = {
      {"28 1 254:0 / / rw,relatime - ext4 /dev/vda rw",
       MountInfoLine{28, 1, "254:0", {"/", "/", "ext4", "/dev/vda"}}},
      {"61 28 8:17 / /media/ann/My\\040Disk rw,nosuid shared:30 master:2 - ext4 /dev/sdb1 rw",
       MountInfoLine{61, 28, "8:17", {"/media/ann/My Disk", "/", "ext4", "/dev/sdb1"}}},
      {"70 61 0:45 /sub\\011vol /mnt/a\\134b rw - btrfs /dev/my\\040disk rw,subvol=/sub",
       MountInfoLine{70, 61, "0:45", {"/mnt/a\\b", "/sub\tvol", "btrfs", "/dev/my disk"}}},
      // A backslash not followed by three octal digits stays as it is.
      {"71 61 0:46 / /mnt/x\\9 rw - tmpfs none rw",
       MountInfoLine{71, 61, "0:46", {"/mnt/x\\9", "/", "tmpfs", "none"}}},
      {"72 61 0:47 / /mnt/y rw", MountInfoLine{72, 61, "0:47", {"/mnt/y", "/", "", ""}}},
      {"", std::nullopt},
      {"28 1 254:0 /", std::nullopt},
      {"x 1 254:0 / / rw - ext4 /dev/vda rw", std::nullopt},
      {"28 -1 254:0 / / rw - ext4 /dev/vda rw", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mountinfo_line(c.line), c.read) << c.line;
}

// The mount a path shows: the last stacked at it, never one a later mount covers or one below a
// folder a later mount covers; with the folder of that mount's file system the path shows.
TEST(MountTableTest, APathShowsTheMountTheTreeReachesItThrough) {
  const auto line = [](uint64_t id, uint64_t parent, const char* root, const char* at) {
    return MountInfoLine{id, parent, "0:" + std::to_string(id), {at, root, "", ""}};
  };
  // The root's parent is not in the table; lines need not come in tree order.
  const MountTable table({line(22, 28, "/", "/proc"), line(28, 1, "/", "/"),
                          line(30, 28, "/", "/media"), line(31, 30, "/", "/media/A"),
                          line(32, 31, "/sv", "/media/A"), line(33, 30, "/", "/media/up/H"),
                          line(34, 30, "/", "/media/up"), line(35, 28, "/photos", "/srv")},
                         0);
  const struct {
    const char* path;
    uint64_t mount;  // 0: none
    const char* inside;
  } cases[] = {
      {"/", 28, "/"},
      {"/etc/fstab", 28, "/etc/fstab"},
      {"/proc", 22, "/"},
      {"/media/A", 32, "/sv"},
      {"/media/A/x/y", 32, "/sv/x/y"},
      {"/media/AB", 30, "/AB"},
      {"/media/up/H", 34, "/H"},
      {"/srv/2024", 35, "/photos/2024"},
      {"relative/path", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    const auto shown = table.shown_at(c.path);
    if (c.mount == 0) {
      EXPECT_FALSE(shown) << c.path;
      continue;
    }
    ASSERT_TRUE(shown) << c.path;
    EXPECT_EQ(shown->mount->mount_id, c.mount) << c.path;
    EXPECT_EQ(shown->inside, c.inside) << c.path;
  }
  EXPECT_FALSE(MountTable({line(30, 28, "/", "/media")}, 0).shown_at("/media"))
      << "a table without a root mount";
}

const MountInfoLine* mounted_at(const MountTable& table, const std::string& at) {
  const auto& lines = table.lines();
  const auto it = std::find_if(lines.rbegin(), lines.rend(),
                               [&](const MountInfoLine& m) { return m.place.mount_point == at; });
  return it == lines.rend() ? nullptr : &*it;
}

// Asked again while nothing was mounted, the table is the one read before; a mount or an unmount
// is in the next answer, the kernel's and GLib's alike.
TEST(MountTableTest, TheTableIsReadAgainOnlyAfterItChanged) {
  Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    const std::string at = scratch / "disk";
    const auto before = mount_table_now();
    if (mount_table_now() != before) return "read again with nothing changed";
    if (desktop_mount_table() != desktop_mount_table()) return "GLib's read again";
    if (!testing::mount_tmpfs(at)) return "SKIP tmpfs mount refused";
    const auto after = mount_table_now();
    const MountInfoLine* made = mounted_at(*after, at);
    if (after == before || made == nullptr) return "the mount made is not in the next answer";
    if (after->generation() == before->generation()) return "the generation stayed";
    const auto under = before->shown_at(scratch.path());
    if (!under || made->parent_id != under->mount->mount_id)
      return "the mount's parent is not the mount it was made on";
    const auto glib = desktop_mount_table();
    if (glib->kernel != after ||
        std::none_of(glib->glib.begin(), glib->glib.end(),
                     [&](const DesktopMount& m) { return m.mount_path == at; }))
      return "GLib's reading is not of the table as it stands";
    if (::umount2(at.c_str(), 0) != 0) return "unmount failed";
    if (mounted_at(*mount_table_now(), at) != nullptr) return "the mount gone is still there";
    return "ok";
  }));
}

// Threads that ask while mounts are made: an answer asked for after a mount was made holds it,
// whichever thread read the table. Each round, the test mounts one more tmpfs and every thread
// asks once, then says so.
TEST(MountTableTest, EveryThreadSeesAMountMadeBeforeItAsked) {
  Scratch scratch;
  EXPECT_CHILD_OK(testing::in_child([&]() -> std::string {
    if (auto why = testing::private_mounts(); !why.empty()) return why;
    constexpr int kThreads = 3, kRounds = 12;
    std::mutex mutex;  // guards round, asked and missed
    std::condition_variable changed;
    int round = 0, asked = 0;
    std::string missed;
    auto ask = [&](int thread) {
      for (int seen = 0; seen < kRounds;) {
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return round > seen; });
          seen = round;
        }
        // Either reader, as a run's worker and the plan's preview ask.
        const auto table = thread % 2 == 0 ? mount_table_now() : desktop_mount_table()->kernel;
        const bool holds = mounted_at(*table, scratch / ("m" + std::to_string(seen))) != nullptr;
        std::lock_guard lock(mutex);
        if (!holds)
          missed += "thread " + std::to_string(thread) + " round " + std::to_string(seen) + "; ";
        ++asked;
        changed.notify_all();
      }
    };
    std::vector<Thread> threads;
    // Lets every thread run to its end, so that none is left waiting for a round.
    auto release = [&] {
      {
        std::lock_guard lock(mutex);
        round = kRounds;
        changed.notify_all();
      }
      for (Thread& t : threads) t.join();
    };
    for (int t = 0; t < kThreads; ++t) {
      auto started = Thread::start([&ask, t] { ask(t); });
      if (!started) {
        release();
        return "a thread could not start";
      }
      threads.push_back(std::move(*started));
    }
    for (int r = 1; r <= kRounds; ++r) {
      if (!testing::mount_tmpfs(scratch / ("m" + std::to_string(r)))) {
        release();
        return "SKIP tmpfs mount refused";
      }
      std::unique_lock lock(mutex);
      round = r;
      changed.notify_all();
      changed.wait(lock, [&] { return asked == r * kThreads; });
    }
    release();
    return missed.empty() ? "ok" : "an answer without a mount made before it: " + missed;
  }));
}

}  // namespace
}  // namespace quendry
