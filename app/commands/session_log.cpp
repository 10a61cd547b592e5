// SessionLog: the selected library's record and its latest scan's events.
#include "app/commands/session_log.h"

#include <algorithm>
#include <utility>

#include "app/commands/event_sink.h"
#include "app/records/json_parse.h"

namespace quendry::commands {
namespace {

std::string phase_of(const std::string& payload) {
  auto parsed = parse_json_text(payload);
  if (!parsed || !parsed->is_object()) return {};
  auto phase = parsed->find("phase");
  if (phase == parsed->end() || !phase->is_string()) return {};
  return phase->get<std::string>();
}

}  // namespace

void SessionLog::follow(std::uint64_t generation) {
  if (generation == generation_) return;
  generation_ = generation;
  library_.reset();
  scan_started_ = false;
  scan_ended_ = false;
  events_.clear();
}

void SessionLog::library_selected(std::uint64_t generation, LibraryDto library) {
  std::lock_guard lock(mutex_);
  follow(generation);
  library_ = std::move(library);
}

void SessionLog::scan_started(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  follow(generation);
  scan_started_ = true;
  scan_ended_ = false;
  events_.clear();
}

void SessionLog::scan_withdrawn(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  scan_started_ = false;
  scan_ended_ = false;
  events_.clear();
}

void SessionLog::event_sent(std::uint64_t generation, std::string_view name,
                            const std::string& payload) {
  const bool progress = name == kScanProgress;
  if (!progress && name != kScanComplete && name != kScanFailed) return;
  std::string phase = progress ? phase_of(payload) : std::string();
  std::lock_guard lock(mutex_);
  if (generation != generation_ || !scan_started_) return;
  if (progress) {
    std::erase_if(events_,
                  [&](const Event& e) { return e.name == kScanProgress && e.phase == phase; });
  } else {
    scan_ended_ = true;
  }
  events_.push_back(Event{std::string(name), payload, std::move(phase)});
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
  out.running = !scan_ended_;
  for (const Event& event : events_) {
    auto payload = parse_json_text(event.payload);
    out.events.push_back(
        SessionEventDto{event.name, payload ? std::move(payload).value() : OrderedJson(nullptr)});
  }
  return out;
}

}  // namespace quendry::commands
