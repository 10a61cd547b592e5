// The scan jobs: a real library's walk, comparison and review build, and the demo library's
// timed build, each reporting only through scan events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/app_state.h"
#include "app/commands/event_sink.h"
#include "app/commands/scan_services.h"
#include "app/records/command_error.h"
#include "app/review/store/dismissal_file.h"

namespace quendry::commands {

inline constexpr std::string_view kScanAborted =
    "scan aborted: a cancelled scan records no completion; rerun to build a review";
inline constexpr std::string_view kScanWorkerStopped = "the scan worker stopped unexpectedly";
inline constexpr std::string_view kScanNotStarted =
    "the scan could not start: the system refused a new thread ({})";
inline constexpr std::string_view kCouldNotResolveLibrary =
    "could not resolve the library folder: {}";
inline constexpr std::string_view kNoScanInProgress = "no scan in progress";
inline constexpr std::string_view kSelectBeforeScanning = "select a library before scanning";
inline constexpr std::string_view kRootMissing = "the library folder {} does not exist";
inline constexpr std::string_view kRootIsFile = "the library folder {} is a file, not a folder";
inline constexpr std::string_view kRootUnreadable = "the library folder {} cannot be read: {}";
inline constexpr std::string_view kMarkedDecisions =
    "the open review has {} marked decision(s); rescanning replaces the review model, so discard "
    "them explicitly first";

// Why a library folder cannot be scanned: it is gone, it is a file, or its entries cannot be
// read (the walk would find nothing in it and the review report a folder without photos); nothing
// when it can be. Refused with the folder's own name, before a lower layer fails on it.
std::optional<CommandError> library_root_refusal(const std::string& root);

// What a real scan job is given when start_scan hands it to the pool.
struct RealScanJob {
  AppState* state = nullptr;
  EventSink* sink = nullptr;
  ScanServices services;
  RealScanInputs inputs;  // progress and cancel made by start_scan
  // The library's dismissal file, named after the root's id as start_scan read it.
  review::LibraryDismissalFile dismissal_file;
  // The last release's dismissal file of the root, whose records of this library are copied once
  // its files are known.
  std::optional<review::DeviceNumberDismissals> device_number_dismissals;
  std::string thumbs_dir;
  std::uint64_t generation = 0;
  std::uint64_t scan_number = 0;
};

struct DemoScanJob {
  AppState* state = nullptr;
  EventSink* sink = nullptr;
  ScanServices services;
  std::string data_dir;
  std::string root;
  std::uint64_t generation = 0;
};

// Each runs on a pool thread until the job ends; nothing is answered, everything is an event.
void run_library_scan(RealScanJob job);
void run_demo_scan(DemoScanJob job);

// "review-{whole seconds since 1970}": the scan tag of a real scan. The fingerprint cache keeps
// it in its record of the last completed scan and in its lease; nothing parses it.
std::string scan_id_now();

}  // namespace quendry::commands
