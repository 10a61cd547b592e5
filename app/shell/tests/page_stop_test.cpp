// What the shell decides when the window's page stops, without a display: load it again or show
// the message, the likely cause, what the next page is told, and the window's first size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/shell/internal/page_keeper.h"
#include "app/shell/internal/page_restarts.h"
#include "app/shell/internal/script_dialogs.h"
#include "app/shell/internal/stop_cause.h"
#include "app/shell/internal/window_size.h"
#include "engine/platform/size_text.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::shell {
namespace {

using namespace std::chrono_literals;
using Clock = PageRestarts::Clock;

// The page is loaded again after a stop, but not after a second one within the window: that
// one shows the message, and so does every later stop while they keep coming that soon.
TEST(PageRestartsTest, APageThatStopsAgainSoonIsNotLoadedAgainByItself) {
  const Clock::time_point t0{};
  const struct {
    Clock::duration after_start;
    PageStopAction action;
  } stops[] = {
      {0s, PageStopAction::Reload},
      {29s, PageStopAction::ShowMessage},  // 29 s after the first
      {40s, PageStopAction::ShowMessage},  // 11 s after the second (Try again, stopped again)
      {71s, PageStopAction::Reload},       // 31 s after the third
      {101s, PageStopAction::Reload},      // exactly the window after the fourth
  };
  PageRestarts restarts(30s);
  for (const auto& stop : stops) {
    EXPECT_EQ(restarts.page_stopped(t0 + stop.after_start), stop.action)
        << std::chrono::duration_cast<std::chrono::seconds>(stop.after_start).count() << " s";
  }
}

// The first folder whose disk is full or nearly so is the cause; one whose space cannot be read
// names nothing.
TEST(StopCauseTest, TheFirstFolderOnANearlyFullDiskIsTheLikelyCause) {
  const std::uint64_t roomy = 5ull << 30;
  const struct {
    std::vector<FolderSpace> folders;
    std::optional<StopCause> cause;
  } cases[] = {
      {{{"/c", roomy}, {"/d", roomy}}, std::nullopt},
      {{{"/c", 0}, {"/d", 0}}, StopCause{"/c", 0}},
      {{{"/c", roomy}, {"/d", kNearlyFullBytes - 1}}, StopCause{"/d", kNearlyFullBytes - 1}},
      {{{"/c", kNearlyFullBytes}}, std::nullopt},
      {{{"/c", std::nullopt}, {"/d", 4096}}, StopCause{"/d", 4096}},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(likely_stop_cause(c.folders), c.cause);
  EXPECT_EQ(stop_cause_text({"/home/u/.cache/dev.brevalith.app", 0}),
            "The disk holding /home/u/.cache/dev.brevalith.app is full.");
  EXPECT_EQ(stop_cause_text({"/s", 1536}), "The disk holding /s is nearly full (1.5 KB free).");
  EXPECT_EQ(format_size(1023), "1023 B");
  EXPECT_EQ(format_size(5ull << 30), "5.0 GB");
}

// A folder not made yet is measured on the disk it would be made on.
TEST(StopCauseTest, AFolderNotMadeYetIsMeasuredByItsParent) {
  quendry::testing::Scratch dir;
  const auto spaces = measure_folders({dir / "not/made/yet", dir.path()});
  ASSERT_EQ(spaces.size(), 2u);
  ASSERT_TRUE(spaces[0].available_bytes.has_value());
  ASSERT_TRUE(spaces[1].available_bytes.has_value());
  // The same disk: the two reads differ only by what others wrote between them.
  const auto a = *spaces[0].available_bytes, b = *spaces[1].available_bytes;
  EXPECT_LT(a > b ? a - b : b - a, 64ull << 20);
  EXPECT_EQ(spaces[0].folder, dir / "not/made/yet");
}

TEST(PageStoppedTest, TheNextPageIsToldTheReasonAndTheCause) {
  EXPECT_EQ(page_stopped_json(PageStopReason::Crashed, std::nullopt),
            R"({"reason":"crashed","cause":null})");
  EXPECT_EQ(page_stopped_json(PageStopReason::MemoryLimit, StopCause{"/c \"x\"", 0}),
            R"({"reason":"memory","cause":"The disk holding /c \"x\" is full."})");
  EXPECT_EQ(page_stop_word(PageStopReason::Ended), "ended");
}

// The first size keeps 1280 x 840 where the work area holds it with the frame, fits a smaller
// work area, and never goes below 900 x 600.
TEST(WindowSizeTest, TheFirstSizeFitsTheWorkArea) {
  const struct {
    WindowSize work_area;
    WindowSize size;
  } cases[] = {
      {{1920, 1080}, {1280, 840}}, {{1296, 888}, {1280, 840}},  {{1366, 720}, {1280, 672}},
      {{1366, 741}, {1280, 693}},  {{1280, 1024}, {1264, 840}}, {{800, 600}, {900, 600}},
      {{0, 0}, {1280, 840}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_window_size(c.work_area), c.size)
        << c.work_area.width << " x " << c.work_area.height;
  }
}

// Each of the page's dialogs has a way to answer no, but an alert, and its accepting button last.
TEST(ScriptDialogsTest, EachKindHasItsButtons) {
  for (ScriptDialogKind kind : {ScriptDialogKind::Alert, ScriptDialogKind::Confirm,
                                ScriptDialogKind::Prompt, ScriptDialogKind::BeforeUnload}) {
    const auto buttons = script_dialog_buttons(kind);
    ASSERT_FALSE(buttons.empty());
    EXPECT_TRUE(buttons.back().accepts);
    EXPECT_EQ(buttons.size(), kind == ScriptDialogKind::Alert ? 1u : 2u);
    if (buttons.size() == 2) {
      EXPECT_FALSE(buttons.front().accepts);
    }
  }
}

}  // namespace
}  // namespace quendry::shell
