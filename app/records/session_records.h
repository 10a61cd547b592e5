// What a page loaded again (after its process died, or after a reload) reads to rebuild its
// screen: the selected library, the latest scan of it with its events, whether a review is open,
// the pending plan, the asynchronous calls whose answers no page has taken yet, and the recovery
// reports whose notice the person has not acknowledged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/library_records.h"
#include "app/records/plan_records.h"
#include "engine/platform/json_text.h"

namespace quendry {

// One scan event as it was sent: its name and payload.
struct SessionEventDto {
  std::string name;
  OrderedJson payload;
  bool operator==(const SessionEventDto&) const = default;
};

// The latest scan started for the selected library: whether it is still under way, and the
// events it sent: the last progress of each phase, then its final event, in the order sent.
struct SessionScanDto {
  bool running = false;
  std::vector<SessionEventDto> events;
  bool operator==(const SessionScanDto&) const = default;
};

struct PendingPlanDto {
  PlanPreview preview;
  bool confirmed = false;
  bool operator==(const PendingPlanDto&) const = default;
};

// An asynchronous call (execute_plan, copy_plan_to_folder, promote_group, promote_all) made for
// the selected library: under way, or ended with an answer no page has taken (call_outcome
// answers it, drop_outcome forgets it).
struct SessionCallDto {
  std::uint64_t call_id = 0;
  std::string command;
  OrderedJson args;                 // the argument object as the call sent it
  std::optional<PlanPreview> plan;  // execute and copy: the pending plan its digest named
  bool running = false;
  bool operator==(const SessionCallDto&) const = default;
};

// The recovery reports answered for the selected library (recovery_report, resolve_unresolved):
// how many were answered, and the ones the person has not acknowledged (acknowledge_recovery) from
// the first that had anything to tell on, in the order answered. A report names an interrupted
// run once only: these are what a page loaded again shows of it.
struct SessionRecoveryDto {
  std::uint64_t answered = 0;
  std::vector<RecoveryReport> reports;
  bool operator==(const SessionRecoveryDto&) const = default;
};

struct SessionStateDto {
  std::optional<LibraryDto> library;  // as select_library answered it
  std::optional<SessionScanDto> scan;
  bool review_open = false;
  std::optional<PendingPlanDto> plan;
  std::vector<SessionCallDto> calls;  // in the order they were made
  SessionRecoveryDto recovery;
  bool operator==(const SessionStateDto&) const = default;
};

void to_json(OrderedJson& j, const SessionEventDto& v);
void to_json(OrderedJson& j, const SessionScanDto& v);
void to_json(OrderedJson& j, const PendingPlanDto& v);
void to_json(OrderedJson& j, const SessionCallDto& v);
void to_json(OrderedJson& j, const SessionRecoveryDto& v);
void to_json(OrderedJson& j, const SessionStateDto& v);

}  // namespace quendry
