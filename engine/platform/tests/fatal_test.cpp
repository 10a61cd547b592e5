// The fatal-error helper stops the process with its message in every build.
#include "engine/platform/fatal.h"

#include <gtest/gtest.h>

namespace quendry {
namespace {

TEST(FatalDeathTest, PrintsTheMessageAndAborts) {
  EXPECT_DEATH(fatal("the member has no digest"), "fatal: the member has no digest");
}

}  // namespace
}  // namespace quendry
