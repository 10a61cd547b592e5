// The services the program runs with: the engine for real libraries, the demo back end and the
// thumbnail warm-up, each where the build has it.
#pragma once

#include <memory>

#include "app/commands/dispatcher.h"
#include "app/commands/scan_services.h"
#include "engine/platform/fault_points.h"

namespace quendry::commands {

// The engine of real library scans over the back ends' scan and build steps.
std::shared_ptr<ScanEngine> engine_scan_engine();

// `run_points` is called at the named points of each removal run: the empty hook, but for a
// test's seam (see plan_library_operations).
CommandServices default_command_services(PointHook run_points = {});

}  // namespace quendry::commands
