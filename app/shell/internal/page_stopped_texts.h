// The shell's texts about the window's page when its process ends: the diagnostic lines, the
// likely cause, and the message shown in the window when the page stopped again soon after.
#pragma once

#include <string_view>

namespace quendry::shell {

// Standard error, one line each time: {} is the reason's word ("crashed", "memory", "ended").
inline constexpr std::string_view kLogPageReloaded =
    "[shell] the page stopped ({}); loading it again";
inline constexpr std::string_view kLogPageMessage =
    "[shell] the page stopped again within {} seconds ({}); showing a message in its place";
inline constexpr std::string_view kLogTryAgain = "[shell] loading the page again (Try again)";

// The likely cause, where it can be seen: {} the folder, then the space left.
inline constexpr std::string_view kDiskFull = "The disk holding {} is full.";
inline constexpr std::string_view kDiskNearlyFull = "The disk holding {} is nearly full ({} free).";

// The message in the window.
inline constexpr std::string_view kMessageTitle = "The page stopped again";
// {} is the number of seconds.
inline constexpr std::string_view kMessageCrashed =
    "The page inside this window crashed again, less than {} seconds after the last time, so it "
    "was not loaded again.";
inline constexpr std::string_view kMessageMemory =
    "The page inside this window went over its memory limit again, less than {} seconds after "
    "the last time, so it was not loaded again.";
inline constexpr std::string_view kMessageEnded =
    "The page inside this window was ended again, less than {} seconds after the last time, so "
    "it was not loaded again.";
inline constexpr std::string_view kMessageFreeSpace = "Free some space on it first.";
inline constexpr std::string_view kMessageKept =
    "Quendry itself is still running: your library, review, marks and any plan are kept.";
inline constexpr std::string_view kMessageTryAgain = "Try again";

}  // namespace quendry::shell
