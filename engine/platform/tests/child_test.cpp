// The test support that runs children: a child that fails puts what it wrote on standard error
// into the failure message of the check of its exit code, whatever the sizes of its streams.
#include "engine/platform/testing/child.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace quendry::testing {
namespace {

TEST(ChildTest, AFailedExitCheckShowsTheChildsStandardError) {
  const ChildRun run =
      run_program({"/bin/sh", "-c", "echo out; echo 'ThreadSanitizer: data race' >&2; exit 66"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.out, "out\n");
  EXPECT_EQ(run.err, "ThreadSanitizer: data race\n");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(run.exit_code, 0), "ThreadSanitizer: data race");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(run.exit_code, 0), "Which is: 66");
  EXPECT_EQ(run.exit_code, 66);
  EXPECT_FALSE(run.succeeded());
}

TEST(ChildTest, ASignalAndASilentChildAreSaidSo) {
  struct Case {
    const char* script;
    const char* said;
  };
  const Case cases[] = {
      {"kill -9 $$", "killed by signal 9 (nothing on standard error)"},
      {"exit 3", "3 (nothing on standard error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ChildRun run = run_program({"/bin/sh", "-c", c.script});
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(run.exit_code, 0), c.said);
  }
}

TEST(ChildTest, LargeStreamsBothWaysDoNotBlock) {
  // The child fills both of its pipes (64 KiB each) before it reads its input, then counts it.
  const std::string input(1 << 20, 'i');
  const ChildRun run = run_program(
      {"/bin/sh", "-c", "head -c 131072 /dev/zero; yes e | head -c 80000 >&2; wc -c"}, {}, input);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.size(), 131072u + 8u);
  EXPECT_EQ(run.err.size(), 80000u);
  EXPECT_EQ(run.out.substr(131072), "1048576\n");
}

}  // namespace
}  // namespace quendry::testing
