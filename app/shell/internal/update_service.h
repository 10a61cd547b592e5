// "shell:update_check" and "shell:update_install": the page's side of the updater. A check
// answers {version, currentVersion} or null and keeps what it found; an install downloads that
// update, sending "shell:update-progress" events {event: "Started" | "Progress" | "Finished"},
// and answers null once the program file is replaced. The checks and installs run on the
// service's own pool, which its destructor waits for.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/shell/internal/bridge.h"
#include "app/shell/updater/update_client.h"
#include "engine/platform/task_pool.h"

namespace quendry::shell {

class UpdateService {
 public:
  UpdateService(UpdateSettings settings, EventOutlet& events);
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  ShellService check_service();
  ShellService install_service();

 private:
  UpdateSettings settings_;
  EventOutlet& events_;
  std::mutex mutex_;  // guards found_
  std::optional<UpdateOffer> found_;
  // Last: the jobs use everything above, so it is destroyed (and waits for them) first.
  TaskPool jobs_;
};

}  // namespace quendry::shell
