// Admission controls shared by the decode workers of one scan: counting semaphores for read and
// decode slots, and the memory budget that bounds the decoded footprints held at once. Every
// slot and reservation is held by an owner that gives it back on every path.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/platform/result.h"

namespace quendry::pipeline {

class SlotSemaphore;

// One held slot; released when destroyed or reset.
class SlotGuard {
 public:
  SlotGuard() = default;
  SlotGuard(const SlotGuard&) = delete;
  SlotGuard& operator=(const SlotGuard&) = delete;
  SlotGuard(SlotGuard&& o) noexcept;
  SlotGuard& operator=(SlotGuard&& o) noexcept;
  ~SlotGuard() { reset(); }

  bool held() const { return sem_ != nullptr; }
  void reset();  // slot_release

 private:
  friend SlotGuard slot_acquire(SlotSemaphore& sem);
  explicit SlotGuard(SlotSemaphore* sem) : sem_(sem) {}
  SlotSemaphore* sem_ = nullptr;
};

class SlotSemaphore {
 public:
  explicit SlotSemaphore(uint64_t capacity);  // capacity 0 is raised to 1
  SlotSemaphore(const SlotSemaphore&) = delete;
  SlotSemaphore& operator=(const SlotSemaphore&) = delete;

  uint64_t capacity() const { return capacity_; }
  uint64_t in_use() const;

 private:
  friend SlotGuard slot_acquire(SlotSemaphore& sem);
  friend class SlotGuard;

  const uint64_t capacity_;
  mutable std::mutex mu_;  // guards in_use_
  std::condition_variable cv_;
  uint64_t in_use_ = 0;
};

// Blocks until a slot is free.
SlotGuard slot_acquire(SlotSemaphore& sem);

class MemoryBudget;

// A footprint above the per-image limit: refused at once, nothing reserved.
struct AdmissionRefused {
  uint64_t footprint = 0;
  uint64_t per_image_limit = 0;
};

// A reservation of `bytes()` bytes; given back when destroyed or reset.
class MemoryReservation {
 public:
  MemoryReservation() = default;
  MemoryReservation(const MemoryReservation&) = delete;
  MemoryReservation& operator=(const MemoryReservation&) = delete;
  MemoryReservation(MemoryReservation&& o) noexcept;
  MemoryReservation& operator=(MemoryReservation&& o) noexcept;
  ~MemoryReservation() { reset(); }

  uint64_t bytes() const { return bytes_; }
  void reset();  // memory_release

 private:
  friend Result<MemoryReservation, AdmissionRefused> memory_admission_acquire(MemoryBudget& budget,
                                                                              uint64_t footprint);
  MemoryReservation(MemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  MemoryBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

class MemoryBudget {
 public:
  // The per-image limit is clamped to the capacity so that an admitted footprint always fits
  // once the other reservations are given back (a wait always ends).
  MemoryBudget(uint64_t capacity, uint64_t per_image_limit);
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  uint64_t capacity() const { return capacity_; }
  uint64_t per_image_limit() const { return per_image_limit_; }
  uint64_t in_use() const;
  // Callers waiting for room right now (tests wait for a caller to block instead of sleeping).
  size_t waiting() const;

 private:
  friend Result<MemoryReservation, AdmissionRefused> memory_admission_acquire(MemoryBudget&,
                                                                              uint64_t);
  friend uint64_t memory_peak(const MemoryBudget& budget);
  friend class MemoryReservation;

  const uint64_t capacity_;
  const uint64_t per_image_limit_;
  mutable std::mutex mu_;  // guards in_use_ and peak_
  std::condition_variable cv_;
  uint64_t in_use_ = 0;
  uint64_t peak_ = 0;
  size_t waiting_ = 0;
};

inline constexpr uint64_t kDefaultMemoryBudget = 1ull << 30;     // 1 GiB
inline constexpr uint64_t kDefaultPerImageLimit = 512ull << 20;  // 512 MiB

// Refuses a footprint above the per-image limit at once; otherwise waits until it fits.
Result<MemoryReservation, AdmissionRefused> memory_admission_acquire(MemoryBudget& budget,
                                                                     uint64_t footprint);
uint64_t memory_peak(const MemoryBudget& budget);

// The bytes reserved for decoding a w x h image: w * h * 8 + 16384, saturating at 2^64 - 1.
uint64_t decode_footprint(uint64_t width, uint64_t height);

}  // namespace quendry::pipeline
