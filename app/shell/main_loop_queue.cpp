// One idle source drains the queue: separate sources per item would not keep their order.
#include "app/shell/internal/main_loop_queue.h"

#include <glib.h>

#include <utility>

namespace quendry::shell {

void MainLoopQueue::post(Work work) {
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
  }
  for (auto& work : batch) work();
}

}  // namespace quendry::shell
