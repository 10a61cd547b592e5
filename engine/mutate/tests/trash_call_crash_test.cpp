// The trash call killed at each of its steps (a real process, SIGKILL): the photo's inode always
// keeps a name, in its folder or in the trash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// The tool stops at "POINT" or "POINT:N" (the Nth call), named by QUENDRY_CRASH_AT or by
// --crash-at alike. A value it does not understand is refused before anything is touched, so
// that a test that names its point wrongly fails instead of passing without the kill.
TEST(TrashCallCrashTest, TheCrashVariableStopsAtTheNthCallOfItsPoint) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  struct Case {
    const char* value;
    bool first_trashed;  // the first file reached the trash before the kill
  };
  for (const Case& c : {Case{"after_safety_link:1", false}, Case{"after_safety_link:2", true},
                        Case{"after_trash_rename", true}}) {
    Scratch scratch;
    write_file(scratch / "lib/a.jpg", "a");
    write_file(scratch / "lib/b.jpg", "b");
    auto run = run_dev({"trash", scratch / "lib/a.jpg", scratch / "lib/b.jpg"},
                       {{"XDG_DATA_HOME", scratch / "data"}, {"QUENDRY_CRASH_AT", c.value}});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.signal, SIGKILL) << c.value << " " << run.out << run.err;
    EXPECT_EQ(std::filesystem::exists(scratch / "data/Trash/files/a.jpg"), c.first_trashed)
        << c.value;
    EXPECT_FALSE(std::filesystem::exists(scratch / "data/Trash/files/b.jpg")) << c.value;
  }
}

TEST(TrashCallCrashTest, ACrashPointTheToolDoesNotKnowIsRefusedBeforeAnythingMoves) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  struct Case {
    const char* what;
    const char* value;
    bool by_argument;  // --crash-at; else QUENDRY_CRASH_AT
  };
  const Case cases[] = {
      {"a misspelt point", "after_safety_lnk", false},
      {"the Nth call as 0", "after_safety_link:0", false},
      {"an N that is no number", "after_safety_link:x", false},
      {"no N after the colon", "after_safety_link:", false},
      {"two counts", "after_safety_link:1:2", false},
      {"no point before the count", ":1", false},
      {"an empty value", "", false},
      {"a misspelt point as an argument", "after_trashing_stat", true},
      {"the Nth call as 0 as an argument", "after_trashing_state:0", true},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string photo = scratch / "lib/a.jpg";
    write_file(photo, "a");
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", scratch / "data"},
                                                            {"XDG_STATE_HOME", scratch / "state"}};
    std::vector<std::string> args = {"trash", photo};
    if (c.by_argument)
      args = {"journal", "recover", scratch / "lib", "--crash-at", c.value};
    else
      env.emplace_back("QUENDRY_CRASH_AT", c.value);
    auto run = run_dev(args, env);
    ASSERT_TRUE(run.started) << c.what;
    EXPECT_EQ(run.signal, 0) << c.what;
    EXPECT_EQ(run.exit_code, 2) << c.what << " " << run.out;
    EXPECT_NE(run.err.find(c.by_argument ? "--crash-at" : "QUENDRY_CRASH_AT"), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("\"" + std::string(c.value) + "\""), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    // Nothing was touched: the photo in place, no trash and no journal made.
    EXPECT_EQ(read_file(photo), "a") << c.what;
    EXPECT_FALSE(std::filesystem::exists(scratch / "data")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(scratch / "state")) << c.what;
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
