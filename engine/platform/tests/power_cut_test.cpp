// The power-cut layer itself: what an fsync made durable survives power_off(), nothing else.
#include "engine/platform/testing/power_cut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

using testing::PowerCut;
using testing::read_file;
using testing::Scratch;
using testing::write_file;

// Only with sync are the bytes flushed by fsync, which decides whether they survive power_off();
// O_TRUNC drops any earlier contents first.
void write_over(const std::string& path, const std::string& bytes, bool sync) {
  auto fd = sys::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_TRUE(fd.ok());
  ASSERT_TRUE(sys::write_all(fd->get(), bytes.data(), bytes.size()).ok());
  if (sync) {
    ASSERT_TRUE(sys::fsync(fd->get()).ok());
  }
}

// Each case starts from "a" holding "old", runs act under a PowerCut on the scratch folder, cuts
// power, and reads both names back only after the block ends.
TEST(PowerCut, OnlyWhatAnFsyncMadeDurableSurvives) {
  struct Case {
    const char* name;
    std::function<void(const Scratch&)> act;
    std::string a, b;    // the bytes of a and b afterwards; "-" when there is no such name
    int cut_after = -1;  // steps that go through
  };
  const Case cases[] = {
      {"an unsynced write is dropped", [](const Scratch& s) { write_over(s / "a", "new", false); },
       "old", "-"},
      {"a synced write stays", [](const Scratch& s) { write_over(s / "a", "new", true); }, "new",
       "-"},
      {"a rename without a folder flush is undone",
       [](const Scratch& s) {
         // The rename changes only folder entries, so without an fsync of the folder it is undone
         // and "a" keeps "old".
         ASSERT_TRUE(sys::renameat2(AT_FDCWD, s / "a", AT_FDCWD, s / "b", 0).ok());
       },
       "old", "-"},
      {"a rename with a folder flush stays",
       [](const Scratch& s) {
         ASSERT_TRUE(sys::renameat2(AT_FDCWD, s / "a", AT_FDCWD, s / "b", 0).ok());
         ASSERT_TRUE(sys::fsync_dir(s.path()).ok());
       },
       "-", "old"},
      {"a new name flushed before its bytes is an empty file",
       [](const Scratch& s) {
         // Flushing the folder makes the new name "b" durable but not its unsynced bytes, so "b"
         // survives as an empty file.
         write_over(s / "b", "new", false);
         ASSERT_TRUE(sys::fsync_dir(s.path()).ok());
       },
       "old", ""},
      {"after the cut nothing changes",
       [](const Scratch& s) {
         write_over(s / "b", "new", true);
         ASSERT_TRUE(sys::fsync_dir(s.path()).ok());
         // Once the allowed steps are used up the unlink of "a" is refused, so "a" keeps "old"
         // while "b", already written and flushed, keeps "new".
         EXPECT_FALSE(sys::unlinkat(AT_FDCWD, s / "a", 0).ok());
       },
       "old", "new", 4},
  };
  for (const Case& c : cases) {
    Scratch s;
    write_file(s / "a", "old");
    {
      PowerCut cut(s.path(), c.cut_after);
      c.act(s);
      cut.power_off();
    }
    // A missing name reads as "-" so it cannot be mistaken for "", an existing empty file.
    auto bytes = [&](const std::string& name) {
      return std::filesystem::exists(s / name) ? read_file(s / name) : std::string("-");
    };
    EXPECT_EQ(bytes("a"), c.a) << c.name;
    EXPECT_EQ(bytes("b"), c.b) << c.name;
  }
}

}  // namespace
}  // namespace quendry
