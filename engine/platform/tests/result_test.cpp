// Result: reading the alternative it does not hold stops the process with a message in every
// build, and QUENDRY_TRY_ASSIGN is one statement.
#include "engine/platform/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quendry {
namespace {

Result<int, std::string> good() {
  return 7;
}
Result<int, std::string> bad() {
  return err(std::string("no"));
}

TEST(ResultDeathTest, TheWrongAlternativeAbortsWithAMessage) {
  EXPECT_DEATH((void)bad().value(), "value\\(\\) of a failed Result");
  EXPECT_DEATH((void)good().error(), "error\\(\\) of a successful Result");
  Result<void, std::string> fine;
  EXPECT_DEATH((void)fine.error(), "error\\(\\) of a successful Result");
}

// The unbraced `if` bodies are the point: a macro of several statements would run its tail
// whatever the condition, and a failed Result would then be read.
Result<int, std::string> sum_if(bool take_first, bool take_second,
                                Result<int, std::string> (*source)()) {
  int total = 0;
  if (take_first) QUENDRY_TRY_ASSIGN(total, source());
  if (take_second) QUENDRY_TRY_ASSIGN([[maybe_unused]] int second, source());
  return total;
}

TEST(ResultTryAssign, IsOneStatementUnderAnUnbracedIf) {
  EXPECT_EQ(*sum_if(false, false, bad), 0);
  EXPECT_EQ(*sum_if(true, false, good), 7);
  EXPECT_EQ(sum_if(false, true, bad).error(), "no");
  EXPECT_EQ(sum_if(true, false, bad).error(), "no");
}

Result<std::unique_ptr<int>, std::string> owned(bool ok) {
  if (!ok) return err(std::string("none"));
  return std::make_unique<int>(5);
}

Result<int, std::string> read_owned(bool ok) {
  QUENDRY_TRY_ASSIGN(auto p, owned(ok));
  return *p;
}

TEST(ResultTryAssign, MovesAMoveOnlyValueAndPassesTheErrorOn) {
  EXPECT_EQ(*read_owned(true), 5);
  EXPECT_EQ(read_owned(false).error(), "none");
}

}  // namespace
}  // namespace quendry
