// A power cut at every step of a move to the trash: afterwards the photo still has a name, in
// its folder or in the trash beside its info record, and once the move answered success it is
// in the trash for good.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/platform/testing/power_cut.h"
#include "engine/platform/testing/scratch.h"
#include "engine/platform/trash.h"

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
// whether the move answered success; `log` gets the steps it asked for.
bool move_with_cut(const Scratch& s, int cut_after, std::vector<std::string>* log) {
  struct stat st {};
  EXPECT_EQ(::lstat((s / "library/a.jpg").c_str(), &st), 0);
  PowerCut cut(s.path(), cut_after);
  bool moved = move_to_trash(s / "library/a.jpg", st.st_dev, st.st_ino).ok();
  *log = cut.log();
  cut.power_off();
  return moved;
}

TEST(TrashPowerCut, ThePhotoKeepsANameAfterACutAtEveryStep) {
  struct Case {
    const char* name;
    bool trash_exists;  // the trash folders exist before the move, or the move creates them
  };
  for (const Case& c :
       {Case{"the move creates the trash", false}, Case{"an existing trash", true}}) {
    // The library with its photo, and the trash folders when the case has them.
    auto prepare = [&c](const Scratch& s) {
      s.mkdir("library");
      if (c.trash_exists) {
        s.mkdir("data/Trash/files");
        s.mkdir("data/Trash/info");
      }
      write_file(s / "library/a.jpg", kPhoto);
    };
    std::vector<std::string> log;
    {
      Scratch s;
      ScopedEnv data("XDG_DATA_HOME", s / "data");
      prepare(s);
      ASSERT_TRUE(move_with_cut(s, -1, &log)) << c.name;
    }
    ASSERT_FALSE(log.empty()) << c.name;
    for (int n : PowerCut::cut_points(log)) {
      Scratch s;
      ScopedEnv data("XDG_DATA_HOME", s / "data");
      prepare(s);
      std::vector<std::string> run_log;
      bool moved = move_with_cut(s, n, &run_log);
      Where w = find_photo(s);
      EXPECT_TRUE(w.in_library || w.in_trash)
          << c.name << ": the photo has no name after a cut after step " << n << ":\n"
          << testing::steps_text(run_log, n);
      if (moved) {
        EXPECT_TRUE(w.in_trash && !w.in_library)
            << c.name << ": the move answered success but a cut after step " << n << " undid it:\n"
            << testing::steps_text(run_log, n);
      }
    }
  }
}

}  // namespace
}  // namespace quendry
