// The data-parallel pool: every chunk runs exactly once per job, and a pool the system refuses a
// thread for is an error, with the threads it had started stopped and joined.
#include "engine/pipeline/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "engine/platform/os_error.h"
#include "engine/platform/testing/thread_refusal.h"

namespace quendry::pipeline {
namespace {

TEST(ThreadPoolTest, EveryChunkOfEveryJobRunsExactlyOnce) {
  auto pool = ThreadPool::create(3);
  ASSERT_TRUE(pool.ok()) << pool.error();
  EXPECT_EQ((*pool)->size(), 3u);
  // Several jobs in turn on the same threads, with more and fewer chunks than threads.
  for (size_t chunks : {size_t{1}, size_t{2}, size_t{3}, size_t{50}, size_t{0}, size_t{7}}) {
    SCOPED_TRACE(chunks);
    std::vector<std::atomic<int>> runs(chunks);
    (*pool)->run_chunks(chunks, [&](size_t k) { runs[k].fetch_add(1); });
    for (size_t k = 0; k < chunks; ++k) EXPECT_EQ(runs[k].load(), 1) << "chunk " << k;
  }
}

TEST(ThreadPoolTest, ARefusedThreadIsTheSystemsErrorAndTheStartedOnesAreJoined) {
  // The third start is refused: the two started threads must be stopped, or create never returns
  // (and a leak checker sees them).
  testing::ScopedThreadRefusal refused(2);
  auto pool = ThreadPool::create(4);
  ASSERT_FALSE(pool.ok());
  EXPECT_EQ(pool.error(), OsError{EAGAIN}.text());
}

TEST(ThreadPoolTest, AZeroSizedPoolStillHasOneThread) {
  auto pool = ThreadPool::create(0);
  ASSERT_TRUE(pool.ok()) << pool.error();
  EXPECT_EQ((*pool)->size(), 1u);
  std::atomic<int> ran{0};
  (*pool)->run_chunks(4, [&](size_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 4);
}

}  // namespace
}  // namespace quendry::pipeline
