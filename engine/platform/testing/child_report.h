// Test support: the check of a forked child's report (in_child): "ok", or what went wrong, or
// "SKIP ..." where the machine refuses what the child needs (mounting, loop devices, root).
#pragma once

#include <gtest/gtest.h>

#include <string>

#define EXPECT_CHILD_OK(report)                       \
  do {                                                \
    std::string r_ = (report);                        \
    if (r_.rfind("SKIP", 0) == 0) GTEST_SKIP() << r_; \
    EXPECT_EQ(r_, "ok");                              \
  } while (false)
