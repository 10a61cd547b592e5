// A power cut at every step of a journal's creation: afterwards there is either no journal, and
// creating it again succeeds, or a whole one that opens, reads and is the file it says it is;
// once creation answered success the journal is there for good.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/mutate/journal/journal.h"
#include "engine/platform/testing/power_cut.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate {
namespace {

using quendry::testing::PowerCut;
using quendry::testing::Scratch;

constexpr int kReadWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Creates the journal with the power failing after `cut_after` steps (never when negative);
// answers the new journal's uuid when creation answered success.
std::optional<std::string> create_with_cut(const Scratch& s, int cut_after, int* steps,
                                           std::vector<std::string>* log) {
  std::optional<std::string> uuid;
  PowerCut cut(s.path(), cut_after);
  {
    auto made = open_journal_for_lease(s / "private/journal.db");
    if (made) uuid = read_journal_uuid(*made).value_or("");
  }
  *steps = cut.steps();
  *log = cut.log();
  cut.power_off();
  return uuid;
}

TEST(JournalPowerCut, ACutAtEveryStepOfCreationLeavesNoJournalOrAWholeOne) {
  std::vector<std::string> log;
  {
    Scratch s;
    int total = 0;
    ASSERT_TRUE(create_with_cut(s, -1, &total, &log));
  }
  ASSERT_FALSE(log.empty());
  for (int n : PowerCut::cut_points(log)) {
    Scratch s;
    int steps = 0;
    std::vector<std::string> run_log;
    std::optional<std::string> created = create_with_cut(s, n, &steps, &run_log);
    const std::string path = s / "private/journal.db";
    const std::string where = "after a cut after step " + std::to_string(n) + " of " +
                              std::to_string(steps) + ":\n" +
                              quendry::testing::steps_text(run_log, n);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      EXPECT_FALSE(created) << "creation answered success but the journal is gone " << where;
      auto again = open_journal_for_lease(path);
      EXPECT_TRUE(again.ok()) << (again ? "" : again.error().text()) << " " << where;
      continue;
    }
    auto db = sqlite::Connection::open(path, kReadWrite);
    ASSERT_TRUE(db.ok()) << where;
    auto check = db->query_text("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok()) << check.error().text() << " " << where;
    EXPECT_EQ(check->value_or(""), "ok") << where;
    auto uuid = read_journal_uuid(*db);
    ASSERT_TRUE(uuid.ok()) << uuid.error().text() << " " << where;
    if (created) {
      EXPECT_EQ(*uuid, *created) << where;
    }
    auto same = verify_physical_id(*db, path);
    EXPECT_TRUE(same.ok()) << (same ? "" : same.error().text()) << " " << where;
  }
}

}  // namespace
}  // namespace quendry::mutate
