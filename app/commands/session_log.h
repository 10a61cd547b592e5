// What the command layer remembers of the selected library for a page loaded again: the library
// record select_library answered, and the latest scan of it with the events it sent (the last
// progress of each phase, then its final event). Everything is kept per library generation:
// what belongs to a library no longer selected is never answered.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/library_records.h"
#include "app/records/session_records.h"

namespace quendry::commands {

class SessionLog {
 public:
  void library_selected(std::uint64_t generation, LibraryDto library);
  // A scan job of the library of `generation` is about to start: the events of earlier scans go.
  void scan_started(std::uint64_t generation);
  // The job could not be started after all: no scan is under way.
  void scan_withdrawn(std::uint64_t generation);
  // An event that passed the library gate for `generation`; scan events are kept, others ignored.
  void event_sent(std::uint64_t generation, std::string_view name, const std::string& payload);

  std::optional<LibraryDto> library(std::uint64_t generation) const;
  // The latest scan of the library of `generation`, none when no scan of it was started.
  std::optional<SessionScanDto> scan(std::uint64_t generation) const;

 private:
  struct Event {
    SessionEventDto sent;
    std::string phase;  // of a progress event
  };
  void follow(std::uint64_t generation);  // mutex_ held
  void forget_scan();                     // mutex_ held

  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t generation_ = 0;
  std::optional<LibraryDto> library_;
  bool scan_started_ = false;
  std::vector<Event> events_;  // the scan has ended once one of them is no progress event
};

}  // namespace quendry::commands
