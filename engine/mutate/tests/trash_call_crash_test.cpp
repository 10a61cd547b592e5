// The trash call killed at each of its steps (a real process, SIGKILL): the photo's inode always
// keeps a name, in its folder or in the trash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::inode_of;
using quendry::testing::read_file;
using quendry::testing::run_dev;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// Every name under `root` whose inode is `ino`.
std::vector<std::string> names_of(const std::string& root, ino_t ino) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == ino)
      out.push_back(it->path().string());
  }
  return out;
}

TEST(TrashCallCrashTest, APhotoKeepsANameWhereverTheCallIsKilled) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  const char* points[] = {"after_safety_link", "after_trash_info", "after_trash_rename",
                          "before_safety_link_removed"};
  for (const char* point : points) {
    Scratch scratch;
    const std::string photo = scratch / "lib/IMG_0001.JPG";
    write_file(photo, "photo bytes");
    ino_t ino = inode_of(photo);
    auto run = run_dev({"trash", photo},
                       {{"XDG_DATA_HOME", scratch / "data"}, {"QUENDRY_CRASH_AT", point}});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, SIGKILL) << point << " " << run.out;
    auto names = names_of(scratch.path(), ino);
    ASSERT_FALSE(names.empty()) << point;
    for (const auto& n : names) EXPECT_EQ(read_file(n), "photo bytes") << n;
    // Once the rename happened, the photo is in the trash with its record; before, in place.
    bool in_trash = std::filesystem::exists(scratch / "data/Trash/files/IMG_0001.JPG");
    bool renamed = std::string(point) == "after_trash_rename" ||
                   std::string(point) == "before_safety_link_removed";
    EXPECT_EQ(in_trash, renamed) << point;
    EXPECT_EQ(std::filesystem::exists(photo), !renamed) << point;
    if (renamed) {
      EXPECT_TRUE(std::filesystem::exists(scratch / "data/Trash/info/IMG_0001.JPG.trashinfo"));
    }
  }
}

TEST(TrashCallCrashTest, TheToolReportsEachFileAsOneJsonLine) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  Scratch scratch;
  write_file(scratch / "lib/a.jpg", "a");
  auto run = run_dev({"trash", scratch / "lib/a.jpg", scratch / "lib/missing.jpg"},
                     {{"XDG_DATA_HOME", scratch / "data"}});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "{\"path\":\"" + (scratch / "lib/a.jpg") +
                         "\",\"outcome\":\"trashed\",\"detail\":\"\",\"trash_entry\":\"" +
                         (scratch / "data/Trash/files/a.jpg") + "\"}\n" + "{\"path\":\"" +
                         (scratch / "lib/missing.jpg") +
                         "\",\"outcome\":\"failed\",\"detail\":\"this file can't be identified; "
                         "it was left untouched\",\"trash_entry\":null}\n");
}

}  // namespace
}  // namespace quendry::mutate
