// Fitting the first window size to the work area.
#include "app/shell/internal/window_size.h"

#include <algorithm>

#include "app/shell/internal/app_config.h"

namespace quendry::shell {
namespace {

int fitted(int preferred, int minimum, int available, int frame) {
  if (available <= 0) return preferred;
  return std::max(minimum, std::min(preferred, available - frame));
}

}  // namespace

WindowSize first_window_size(WindowSize work_area) {
  return WindowSize{
      fitted(kWindowWidth, kWindowMinWidth, work_area.width, kFrameAllowance.width),
      fitted(kWindowHeight, kWindowMinHeight, work_area.height, kFrameAllowance.height)};
}

}  // namespace quendry::shell
