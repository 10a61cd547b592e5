// Slots and the memory budget: waits, refusals at the per-image limit, release on every path.
#include "engine/pipeline/internal/admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "engine/platform/testing/await_state.h"

namespace quendry::pipeline {
namespace {

using namespace std::chrono_literals;

// The default budget admits three 300'000'000-byte reservations but not a fourth, so the fourth
// acquire must block on its own thread until one of the three is released.
TEST(AdmissionTest, FourthReservationWaitsWhileThreeAreHeld) {
  MemoryBudget budget(kDefaultMemoryBudget, kDefaultPerImageLimit);
  auto r1 = memory_admission_acquire(budget, 300'000'000);
  auto r2 = memory_admission_acquire(budget, 300'000'000);
  auto r3 = memory_admission_acquire(budget, 300'000'000);
  ASSERT_TRUE(r1.ok() && r2.ok() && r3.ok());
  std::atomic<bool> got{false};
  std::thread fourth([&] {
    auto r4 = memory_admission_acquire(budget, 300'000'000);
    EXPECT_TRUE(r4.ok());
    got = true;
  });
  // Polling waiting() instead of sleeping means the check that the fourth has not got its
  // reservation runs only once it is really blocked.
  EXPECT_TRUE(testing::await_state([&] { return budget.waiting() != 0; }))
      << "the fourth reservation did not wait within a minute";
  EXPECT_FALSE(got.load());
  // Three reservations are held: 3 × 300'000'000.
  EXPECT_EQ(budget.in_use(), 900'000'000u);
  // Releasing r2 frees exactly the room the waiting fourth needs; join returns only after that
  // thread was admitted and finished.
  r2->reset();
  fourth.join();
  EXPECT_TRUE(got.load());
  // The peak stays at 900'000'000 because r2 was given back before r4 was admitted, so four were
  // never held at once.
  EXPECT_EQ(memory_peak(budget), 900'000'000u);
  // r4 went back when its thread ended, leaving r1 and r3; replacing r1 with a 1-byte reservation
  // leaves 300'000'000 (r3) + 1.
  r1 = memory_admission_acquire(budget, 1);  // move-assign gives the old reservation back
  EXPECT_EQ(budget.in_use(), 300'000'001u);
}

// The footprint is 8·w·h + 16384, e.g. 8192 × 8192 gives 536'870'912 + 16384 = 536'887'296, just
// over the 536'870'912 limit, while 8192 × 8191 gives 536'821'760 and fits; 2^40 × 2^40 overflows
// 64 bits and saturates.
TEST(AdmissionTest, FootprintsAndThePerImageLimit) {
  struct Case {
    uint64_t w, h, footprint;
    bool admitted;
  };
  const Case cases[] = {
      {1, 1, 16392, true},
      {10000, 10000, 800'016'384, false},
      {8192, 8192, 536'887'296, false},
      {8192, 8191, 536'821'760, true},
      {1ull << 40, 1ull << 40, std::numeric_limits<uint64_t>::max(), false},  // saturates
  };
  MemoryBudget budget(kDefaultMemoryBudget, kDefaultPerImageLimit);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(decode_footprint(c.w, c.h), c.footprint);
    // Each admitted reservation is released when r goes out of scope at the end of its iteration,
    // so reservations never overlap and in_use ends at zero.
    auto r = memory_admission_acquire(budget, c.footprint);
    ASSERT_EQ(r.ok(), c.admitted);
    if (!c.admitted) {
      EXPECT_EQ(r.error().footprint, c.footprint);
      EXPECT_EQ(r.error().per_image_limit, 536'870'912u);
    }
  }
  EXPECT_EQ(budget.in_use(), 0u);
  // The peak is the largest single admitted footprint, the 8192 × 8191 case.
  EXPECT_EQ(memory_peak(budget), 536'821'760u);
}

// A per-image limit of 5000 above a capacity of 1000 is clamped down to the capacity.
TEST(AdmissionTest, PerImageLimitNeverExceedsCapacity) {
  MemoryBudget budget(1000, 5000);
  EXPECT_EQ(budget.per_image_limit(), 1000u);
  EXPECT_TRUE(memory_admission_acquire(budget, 1000).ok());  // equal to the limit: admitted
  // 1001 is over the clamped limit, so it is refused rather than admitted.
  EXPECT_FALSE(memory_admission_acquire(budget, 1001).ok());
}

// Eight threads take a slot 50 times each; a semaphore of capacity 2 must never let more than two
// in at once.
TEST(AdmissionTest, SlotsBoundConcurrentHoldersAndZeroCapacityMeansOne) {
  SlotSemaphore zero(0);
  EXPECT_EQ(zero.capacity(), 1u);
  SlotSemaphore sem(2);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        SlotGuard g = slot_acquire(sem);
        // inside counts current holders; most records the highest value ever seen.
        int now = ++inside;
        int seen = most.load();
        // Raises most to now only if now is higher; a failed compare_exchange_weak reloads seen,
        // so the loop also survives spurious failures.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Yielding while holding the slot widens the window in which an over-admitting semaphore
        // would let a third thread in.
        std::this_thread::yield();
        --inside;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 2);
  // Every SlotGuard was released at the end of its iteration, so no slot stays taken.
  EXPECT_EQ(sem.in_use(), 0u);
}

}  // namespace
}  // namespace quendry::pipeline
