// The reload-or-message decision after the page's process ended.
#include "app/shell/internal/page_restarts.h"

namespace quendry::shell {

PageStopAction PageRestarts::page_stopped(Clock::time_point now) {
  const bool soon_after = last_stop_ && now - *last_stop_ < window_;
  last_stop_ = now;
  return soon_after ? PageStopAction::ShowMessage : PageStopAction::Reload;
}

}  // namespace quendry::shell
