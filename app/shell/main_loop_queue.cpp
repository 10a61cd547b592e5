// One idle source drains the queue: separate sources per item would not keep their order.
//
// A held post is a handshake with the main loop, never a pause: the posted work says when it is
// gone. The caller waits outside the queue's lock, so that the loop can drain meanwhile.
#include "app/shell/internal/main_loop_queue.h"

#include <glib.h>

#include <condition_variable>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/internal/post_hold.h"

namespace quendry::shell {
namespace {

// Signalled on the main loop once a held post's work has run and been let go.
struct Handoff {
  std::mutex mutex;  // guards done
  std::condition_variable changed;
  bool done = false;

  void signal() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    changed.notify_all();
  }
  // False when the bound passed first.
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, PostHold::kBound, [&] { return done; });
  }
};

// `work`, made to signal `handoff` once it has run and its captures are gone.
MainLoopQueue::Work signalling(MainLoopQueue::Work work, std::shared_ptr<Handoff> handoff) {
  return [work = std::move(work), handoff = std::move(handoff)]() mutable {
    work();
    work = nullptr;
    handoff->signal();
  };
}

// A post of this thread whose wait was left to settle().
struct Unsettled {
  const MainLoopQueue* queue;
  std::shared_ptr<Handoff> handoff;
  std::string kind;
  std::string name;
};
thread_local std::vector<Unsettled> t_unsettled;

}  // namespace

MainLoopQueue::MainLoopQueue() = default;

MainLoopQueue::MainLoopQueue(std::unique_ptr<PostHold> hold) : hold_(std::move(hold)) {}

MainLoopQueue::~MainLoopQueue() = default;

void MainLoopQueue::post(PostLabel label, Work work) {
  if (hold_ == nullptr || on_loop_thread()) {
    enqueue(std::move(work));
    return;
  }
  auto handoff = std::make_shared<Handoff>();
  enqueue(signalling(std::move(work), handoff));
  hold_->note(handoff->wait(), label.kind, label.name);
}

void MainLoopQueue::run_or_post(PostLabel label, Work work) {
  if (on_loop_thread()) {
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      idle = pending_.empty() && !draining_;
    }
    if (idle) {
      work();
      return;
    }
  }
  post(label, std::move(work));
}

void MainLoopQueue::post_then_settle(PostLabel label, Work work) {
  if (hold_ == nullptr || on_loop_thread()) {
    enqueue(std::move(work));
    return;
  }
  auto handoff = std::make_shared<Handoff>();
  // Listed before the work is queued: a post that cannot be listed is not made at all.
  t_unsettled.push_back(Unsettled{this, handoff, std::string(label.kind), std::string(label.name)});
  try {
    enqueue(signalling(std::move(work), std::move(handoff)));
  } catch (...) {
    t_unsettled.pop_back();
    throw;
  }
}

void MainLoopQueue::settle() noexcept {
  if (hold_ == nullptr) return;
  const auto mine = [this](const Unsettled& u) { return u.queue == this; };
  for (const Unsettled& u : t_unsettled) {
    if (mine(u)) hold_->note(u.handoff->wait(), u.kind, u.name);
  }
  std::erase_if(t_unsettled, mine);
}

void MainLoopQueue::enqueue(Work work) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoopQueue::drain_source, this, nullptr);
  }
}

int MainLoopQueue::drain_source(void* self) {
  static_cast<MainLoopQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void MainLoopQueue::drain() {
  std::deque<Work> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
    scheduled_ = false;
    draining_ = true;
  }
  for (auto& work : batch) {
    work();
    work = nullptr;  // let go here, in order, as a posted work always was
  }
  std::lock_guard lock(mutex_);
  draining_ = false;
}

}  // namespace quendry::shell
