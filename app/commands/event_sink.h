// Where the command layer's events go: the desktop shell sends them to the page, the developer
// tool prints them.
#pragma once

#include <string>
#include <string_view>

namespace quendry::commands {

inline constexpr std::string_view kScanProgress = "scan-progress";
inline constexpr std::string_view kScanComplete = "scan-complete";
inline constexpr std::string_view kScanFailed = "scan-failed";
inline constexpr std::string_view kThumbsWarmed = "thumbs-warmed";

// Called from scan jobs, their progress emitters and guards and from the warm-up, often while
// the application's library lock is held (that is what keeps a replaced library's events off
// the page): an implementation must be thread-safe, must never block for long and must never
// call back into the command layer. A failure to deliver is the sink's own business.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload` is the compact JSON text of the event's record.
  virtual void emit(std::string_view name, const std::string& payload) noexcept = 0;
  // Called by the sender after emit, on the same thread, once it holds no lock: the one place a
  // sink may keep its sender waiting (the desktop shell's test hold does). Nothing by default.
  virtual void settle() noexcept {}
};

}  // namespace quendry::commands
