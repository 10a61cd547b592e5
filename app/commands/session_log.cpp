// SessionLog: the selected library's record and its latest scan's events.
#include "app/commands/session_log.h"

#include <algorithm>
#include <utility>

#include "app/commands/event_sink.h"
#include "app/records/json_parse.h"

namespace quendry::commands {
namespace {

// The payload as the page received it; null when it is no JSON text.
OrderedJson payload_json(const std::string& payload) {
  // A payload that is no JSON text is kept as null rather than dropped, so the event still counts
  // in the scan's record.
  auto parsed = parse_json_text(payload);
  return parsed ? std::move(parsed).value() : OrderedJson(nullptr);
}

// An empty phase is answered when the member is missing or not a string, and such progress events
// then all share one slot.
std::string phase_of(const OrderedJson& payload) {
  const OrderedJson* phase = find_member(payload, "phase");
  if (phase == nullptr || !phase->is_string()) return {};
  return phase->get<std::string>();
}

}  // namespace

void SessionLog::forget_scan() {
  scan_started_ = false;
  events_.clear();
}

// Only a new generation drops the previous library's record and scan; the same generation keeps
// both, so calling it again changes nothing.
void SessionLog::follow(std::uint64_t generation) {
  if (generation == generation_) return;
  generation_ = generation;
  library_.reset();
  forget_scan();
}

void SessionLog::library_selected(std::uint64_t generation, LibraryDto library) {
  std::lock_guard lock(mutex_);
  follow(generation);
  library_ = std::move(library);
}

void SessionLog::scan_started(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  follow(generation);
  // forget_scan runs even when follow kept the generation, so a rescan of the same library starts
  // with none of the last scan's events.
  forget_scan();
  scan_started_ = true;
}

void SessionLog::scan_withdrawn(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  forget_scan();
}

void SessionLog::event_sent(std::uint64_t generation, std::string_view name,
                            const std::string& payload) {
  // The name filter and the JSON parse run before the lock is taken, keeping the mutex held only
  // for the bookkeeping.
  const bool progress = name == kScanProgress;
  if (!progress && name != kScanComplete && name != kScanFailed) return;
  Event event{SessionEventDto{std::string(name), payload_json(payload)}, {}};
  if (progress) event.phase = phase_of(event.sent.payload);
  std::lock_guard lock(mutex_);
  // Events for a library no longer followed, or after a withdrawal, are not recorded.
  if (generation != generation_ || !scan_started_) return;
  if (progress) {
    // Each progress event replaces the earlier one of its phase: after scan and compare progress
    // two entries remain, and the final event comes after them.
    std::erase_if(events_, [&](const Event& e) {
      return e.sent.name == kScanProgress && e.phase == event.phase;
    });
  }
  events_.push_back(std::move(event));
}

std::optional<LibraryDto> SessionLog::library(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return std::nullopt;
  return library_;
}

std::optional<SessionScanDto> SessionLog::scan(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  if (generation != generation_ || !scan_started_) return std::nullopt;
  SessionScanDto out;
  // The scan counts as running until a scan-complete or scan-failed has been recorded; with no
  // events at all it is running.
  out.running = std::none_of(events_.begin(), events_.end(),
                             [](const Event& e) { return e.sent.name != kScanProgress; });
  for (const Event& event : events_) out.events.push_back(event.sent);
  return out;
}

}  // namespace quendry::commands
