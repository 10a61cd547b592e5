// The read/decode slot semaphores and the memory budget of one scan.
#include "engine/pipeline/internal/admission.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quendry::pipeline {

// The capacity is clamped to at least 1, so a zero capacity cannot make slot_acquire wait forever.
SlotSemaphore::SlotSemaphore(uint64_t capacity) : capacity_(std::max<uint64_t>(capacity, 1)) {}

uint64_t SlotSemaphore::in_use() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

// Blocks until fewer than capacity slots are held. The returned guard gives the slot back on reset
// or destruction.
SlotGuard slot_acquire(SlotSemaphore& sem) {
  std::unique_lock lock(sem.mu_);
  sem.cv_.wait(lock, [&] { return sem.in_use_ < sem.capacity_; });
  ++sem.in_use_;
  return SlotGuard(&sem);
}

// The moved-from guard is left holding null, so its reset does nothing and the slot is released
// only once.
SlotGuard::SlotGuard(SlotGuard&& o) noexcept : sem_(std::exchange(o.sem_, nullptr)) {}

SlotGuard& SlotGuard::operator=(SlotGuard&& o) noexcept {
  if (this != &o) {
    reset();
    sem_ = std::exchange(o.sem_, nullptr);
  }
  return *this;
}

void SlotGuard::reset() {
  SlotSemaphore* sem = std::exchange(sem_, nullptr);
  if (sem == nullptr) return;
  {
    std::lock_guard lock(sem->mu_);
    --sem->in_use_;
  }
  // Every waiter is woken after the lock is released; each re-checks the count, and only those
  // that fit proceed.
  sem->cv_.notify_all();
}

// The per-image limit is clamped to the capacity, so any footprint that passes it fits an empty
// budget. For example, capacity 100 and limit 500 give a limit of 100.
MemoryBudget::MemoryBudget(uint64_t capacity, uint64_t per_image_limit)
    : capacity_(capacity), per_image_limit_(std::min(per_image_limit, capacity)) {}

uint64_t MemoryBudget::in_use() const {
  std::lock_guard lock(mu_);
  return in_use_;
}

size_t MemoryBudget::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

Result<MemoryReservation, AdmissionRefused> memory_admission_acquire(MemoryBudget& budget,
                                                                     uint64_t footprint) {
  // An oversized footprint is refused at once instead of waiting for room that can never come.
  if (footprint > budget.per_image_limit_)
    return err(AdmissionRefused{footprint, budget.per_image_limit_});
  std::unique_lock lock(budget.mu_);
  // footprint <= capacity here, so capacity - footprint cannot wrap.
  auto fits = [&] { return budget.in_use_ <= budget.capacity_ - footprint; };
  if (!fits()) {
    ++budget.waiting_;
    budget.cv_.wait(lock, fits);
    --budget.waiting_;
  }
  budget.in_use_ += footprint;
  // The peak is the largest in_use ever reached, read back by memory_peak.
  budget.peak_ = std::max(budget.peak_, budget.in_use_);
  return MemoryReservation(&budget, footprint);
}

uint64_t memory_peak(const MemoryBudget& budget) {
  std::lock_guard lock(budget.mu_);
  return budget.peak_;
}

MemoryReservation::MemoryReservation(MemoryReservation&& o) noexcept
    : budget_(std::exchange(o.budget_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& o) noexcept {
  if (this != &o) {
    reset();
    budget_ = std::exchange(o.budget_, nullptr);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

void MemoryReservation::reset() {
  MemoryBudget* budget = std::exchange(budget_, nullptr);
  if (budget == nullptr) return;
  {
    std::lock_guard lock(budget->mu_);
    budget->in_use_ -= bytes_;
  }
  bytes_ = 0;
  // notify_all, because the freed bytes may let several smaller waiters fit at once.
  budget->cv_.notify_all();
}

// Eight bytes per pixel plus 16384. Overflow saturates to the maximum, which is refused by any
// per-image limit below it. For example, 4000 x 3000 gives 96,000,000 + 16,384 = 96,016,384.
uint64_t decode_footprint(uint64_t width, uint64_t height) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t pixels = 0;
  uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, 8u, &bytes))
    return kMax;
  return bytes > kMax - 16384 ? kMax : bytes + 16384;
}

}  // namespace quendry::pipeline
