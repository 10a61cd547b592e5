// A power cut at every step of a dismissal save: afterwards the file loads whole, with the
// records before the save or those after it, never damaged (a damaged file would be moved aside
// and every dismissal forgotten); once every step of the save went through, the new records stay.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/review/store/dismissal_file.h"
#include "engine/platform/testing/power_cut.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::review {
namespace {

using quendry::testing::PowerCut;
using quendry::testing::Scratch;

const std::vector<DismissalRecord> kBefore = {{{{"1:2", 3, 4}}, "p", false, true, 5}};
const std::vector<DismissalRecord> kAfter = {{{{"1:2", 3, 4}}, "p", false, true, 5},
                                             {{{"6:7", 8, 9}}, "p", true, true, 10}};

// Saves kAfter over `before` (no file when empty) with the power failing after `cut_after`
// steps (never when negative); `log` gets the steps.
void save_with_cut(const Scratch& s, const std::vector<DismissalRecord>& before, int cut_after,
                   std::vector<std::string>* log) {
  DismissalStore store;
  store.path = s / "settings/dismissals/a.json";
  if (!before.empty()) {
    store.records = before;
    ASSERT_TRUE(save_dismissals(store));
  }
  store.records = kAfter;
  PowerCut cut(s.path(), cut_after);
  (void)save_dismissals(store);
  *log = cut.log();
  cut.power_off();
}

TEST(DismissalPowerCut, ACutAtEveryStepOfASaveLeavesTheOldOrTheNewRecords) {
  struct Case {
    const char* name;
    std::vector<DismissalRecord> before;
  };
  for (const Case& c :
       {Case{"the first save makes the folder", {}}, Case{"a save replaces the file", kBefore}}) {
    std::vector<std::string> log;
    {
      Scratch s;
      save_with_cut(s, c.before, -1, &log);
    }
    ASSERT_FALSE(log.empty()) << c.name;
    const std::vector<int> points = PowerCut::cut_points(log);
    for (int n : points) {
      Scratch s;
      std::vector<std::string> run_log;
      save_with_cut(s, c.before, n, &run_log);
      const std::string where = std::string(c.name) + ", a cut after step " + std::to_string(n) +
                                ":\n" + quendry::testing::steps_text(run_log, n);
      ::testing::internal::CaptureStderr();
      DismissalStore loaded = load_dismissal_records(s / "settings/dismissals/a.json");
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << where;  // nothing moved aside
      if (n == points.back()) {
        EXPECT_EQ(loaded.records, kAfter) << where;
      } else {
        EXPECT_TRUE(loaded.records == c.before || loaded.records == kAfter) << where;
      }
    }
  }
}

}  // namespace
}  // namespace quendry::review
