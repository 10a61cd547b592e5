// The warm-up threads and the host that ties them to the scan job's gate.
#include "app/commands/internal/thumb_warmup.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/backends/engine_backend.h"
#include "app/backends/warm_thumbs.h"
#include "engine/platform/thread.h"

namespace quendry::commands {
namespace {

// What the warm-up threads share with the starter's owner.
struct WarmupThreads {
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards running
  std::condition_variable ended;
  std::uint64_t running = 0;
};

class GatedHost final : public backends::WarmHost {
 public:
  GatedHost(const WarmupRequest& request, const WarmupThreads& threads)
      : request_(request), threads_(threads) {}
  bool is_current() const noexcept override {
    if (threads_.stopping.load()) return false;
    try {
      return !request_.still_current || request_.still_current();
    } catch (...) {
      return false;
    }
  }
  void thumbs_warmed(std::uint64_t done, std::uint64_t total) noexcept override {
    try {
      if (request_.send) request_.send(ThumbsWarmedDto{done, total});
    } catch (...) {
      // An event that cannot be sent is dropped like an undelivered one.
    }
  }

 private:
  const WarmupRequest& request_;
  const WarmupThreads& threads_;
};

void warm(WarmupRequest request, const WarmupThreads& threads) noexcept {
  const auto* engine = dynamic_cast<const backends::EngineBackend*>(request.review.get());
  if (engine == nullptr) return;
  GatedHost host(request, threads);
  try {
    backends::warm_thumbs(*engine, request.thumbs_dir, host, request.points);
  } catch (...) {
    // A warm-up that fails leaves the thumbnails to be rendered when they are asked for.
  }
}

// Owned by the starter: stops and awaits the warm-ups when the last copy of it goes.
class WarmupOwner {
 public:
  WarmupOwner() = default;
  WarmupOwner(const WarmupOwner&) = delete;
  WarmupOwner& operator=(const WarmupOwner&) = delete;
  ~WarmupOwner() {
    threads_->stopping.store(true);
    std::unique_lock lock(threads_->mutex);
    threads_->ended.wait(lock, [&] { return threads_->running == 0; });
  }

  void start(WarmupRequest request) {
    {
      std::lock_guard lock(threads_->mutex);
      ++threads_->running;
    }
    auto counted_out = [](WarmupThreads& threads) {
      std::lock_guard lock(threads.mutex);
      --threads.running;
      threads.ended.notify_all();
    };
    // Detached: the owner waits for the count, and the thread touches only what it shares with
    // the owner (kept alive by its own reference) once it is counted out.
    auto started =
        Thread::start([threads = threads_, request = std::move(request), counted_out]() mutable {
          warm(std::move(request), *threads);
          // The request (its review and its activity token) is gone here; then the thread is
          // counted out, and nothing of the application is touched after that.
          counted_out(*threads);
        });
    if (!started) {
      // The refused body, request and all, is gone already. A warm-up that cannot start leaves
      // the thumbnails to be rendered when they are asked for.
      counted_out(*threads_);
      return;
    }
    started->detach();
  }

 private:
  std::shared_ptr<WarmupThreads> threads_ = std::make_shared<WarmupThreads>();
};

}  // namespace

std::function<void(WarmupRequest)> thumb_warmup_starter() {
  auto owner = std::make_shared<WarmupOwner>();
  return [owner](WarmupRequest request) { owner->start(std::move(request)); };
}

}  // namespace quendry::commands
