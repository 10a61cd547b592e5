// The interface's one piece of code: the serial every back end receives when it is made.
#include "app/backends/review_backend.h"

#include <atomic>

namespace quendry::backends {

ReviewBackend::ReviewBackend() noexcept {
  static std::atomic<uint64_t> next{1};
  instance_serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace quendry::backends
