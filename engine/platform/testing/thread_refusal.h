// Test support: the system refuses to start any thread after the first few, through the
// system-call table, so a test can reach the code that answers a refused thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "engine/platform/syscalls.h"

namespace quendry::testing {

// While alive, the first `allowed` thread starts go through and every later one answers EAGAIN.
// One at a time (the table swap is not thread-safe).
class ScopedThreadRefusal {
 public:
  explicit ScopedThreadRefusal(int allowed) : table_(refusing_table(allowed)) {}

 private:
  static std::atomic<int>& starts_left() {
    static std::atomic<int> left{0};
    return left;
  }
  static int refuse_when_spent(pthread_t* thread, const pthread_attr_t* attributes,
                               void* (*start)(void*), void* arg) {
    if (starts_left().fetch_sub(1) <= 0) return EAGAIN;
    return sys::real_table().pthread_create(thread, attributes, start, arg);
  }
  static sys::Table refusing_table(int allowed) {
    starts_left() = allowed;
    sys::Table table = sys::table();
    table.pthread_create = refuse_when_spent;
    return table;
  }

  sys::ScopedTable table_;
};

}  // namespace quendry::testing
