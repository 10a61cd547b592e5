// The services the program runs with: the engine for real libraries, the demo back end and the
// thumbnail warm-up, each where the build has it.
#pragma once

#include <memory>

#include "app/commands/dispatcher.h"
#include "app/commands/scan_services.h"

namespace quendry::commands {

// The engine of real library scans over the back ends' scan and build steps.
std::shared_ptr<ScanEngine> engine_scan_engine();

CommandServices default_command_services();

}  // namespace quendry::commands
