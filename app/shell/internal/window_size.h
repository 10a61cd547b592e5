// The window's first size, fitted to the work area of the monitor it opens on.
#pragma once

namespace quendry::shell {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Room the window manager's frame (title bar, borders) takes around the window's content.
inline constexpr WindowSize kFrameAllowance{16, 48};

// The preferred size (1280 x 840) where the work area holds it with its frame; else, on each
// side that does not fit, as much as the work area leaves beside the frame; never below the
// minimum (900 x 600), which a smaller screen cannot shrink. An unknown work area (0 x 0) keeps
// the preferred size.
WindowSize first_window_size(WindowSize work_area);

}  // namespace quendry::shell
