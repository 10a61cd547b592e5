// Whether the window's page, whose process has just ended, is loaded again or replaced by a
// message: a page that stops again soon after it was last loaded would otherwise be loaded again
// and again.
#pragma once

#include <chrono>
#include <optional>

namespace quendry::shell {

enum class PageStopAction {
  Reload,       // load the page again; it says that it had stopped
  ShowMessage,  // show a message in the window in its place, with a way to try again
};

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;

  // A page that stops within `window` of the previous stop is not loaded again by itself.
  explicit PageRestarts(Clock::duration window = std::chrono::seconds(30)) : window_(window) {}

  // The page's process ended at `now`.
  PageStopAction page_stopped(Clock::time_point now);

  Clock::duration window() const { return window_; }

 private:
  Clock::duration window_;
  std::optional<Clock::time_point> last_stop_;
};

}  // namespace quendry::shell
