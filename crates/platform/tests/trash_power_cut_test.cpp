// A power cut at every step of a move to the trash: afterwards the photo still has a name, in
// its folder or in the trash beside its info record, and once the move answered success it is
// in the trash for good.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "crates/platform/testing/power_cut.h"
#include "crates/platform/testing/scratch.h"
#include "crates/platform/trash.h"

namespace quendry {
namespace {

using testing::PowerCut;
using testing::read_file;
using testing::ScopedEnv;
using testing::Scratch;
using testing::write_file;

const std::string kPhoto = "photo bytes that must never be lost";

struct Where {
  bool in_library = false;
  bool in_trash = false;  // in files/ with its info record in info/
};

Where find_photo(const Scratch& s) {
  namespace fs = std::filesystem;
  Where w;
  w.in_library = fs::exists(s / "library/a.jpg") && read_file(s / "library/a.jpg") == kPhoto;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(s / "data/Trash/files", ec)) {
    if (read_file(e.path().string()) != kPhoto) continue;
    if (fs::exists(s / ("data/Trash/info/" + e.path().filename().string() + ".trashinfo")))
      w.in_trash = true;
  }
  return w;
}

// Runs the move with the power failing after `cut_after` steps (never when negative); answers
// whether the move answered success and how many steps it asked for.
std::pair<bool, int> move_with_cut(const Scratch& s, int cut_after, std::string* log = nullptr) {
  struct stat st {};
  EXPECT_EQ(::lstat((s / "library/a.jpg").c_str(), &st), 0);
  PowerCut cut(s.path(), cut_after);
  bool moved = move_to_trash(s / "library/a.jpg", st.st_dev, st.st_ino).ok();
  int steps = cut.steps();
  if (log != nullptr)
    for (const auto& line : cut.log()) *log += "  " + line + "\n";
  cut.power_off();
  return {moved, steps};
}

TEST(TrashPowerCut, ThePhotoKeepsANameAfterACutAtEveryStep) {
  struct Case {
    const char* name;
    bool trash_exists;  // the trash folders exist before the move, or the move creates them
  };
  for (const Case& c :
       {Case{"the move creates the trash", false}, Case{"an existing trash", true}}) {
    int total = 0;
    std::string log;
    {
      Scratch s;
      ScopedEnv data("XDG_DATA_HOME", s / "data");
      s.mkdir("library");
      if (c.trash_exists) {
        s.mkdir("data/Trash/files");
        s.mkdir("data/Trash/info");
      }
      write_file(s / "library/a.jpg", kPhoto);
      auto [moved, steps] = move_with_cut(s, -1, &log);
      ASSERT_TRUE(moved) << c.name;
      total = steps;
    }
    ASSERT_GT(total, 0) << c.name;
    for (int n = 0; n <= total; ++n) {
      Scratch s;
      ScopedEnv data("XDG_DATA_HOME", s / "data");
      s.mkdir("library");
      if (c.trash_exists) {
        s.mkdir("data/Trash/files");
        s.mkdir("data/Trash/info");
      }
      write_file(s / "library/a.jpg", kPhoto);
      auto [moved, steps] = move_with_cut(s, n);
      Where w = find_photo(s);
      EXPECT_TRUE(w.in_library || w.in_trash)
          << c.name << ": the photo has no name after a cut after step " << n << " of\n"
          << log;
      if (moved) {
        EXPECT_TRUE(w.in_trash && !w.in_library)
            << c.name << ": the move answered success but a cut after step " << n
            << " undid it; steps:\n"
            << log;
      }
    }
  }
}

}  // namespace
}  // namespace quendry
