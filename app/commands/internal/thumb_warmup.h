// The thumbnail warm-up a finished real scan starts: the back ends' warm-up of the review's
// first thumbnails, on a thread of its own, its events through the scan job's gate.
#pragma once

#include <functional>

#include "app/commands/scan_services.h"

namespace quendry::commands {

// The starter for ScanServices::start_warmup. Each call starts one warm-up thread and returns at
// once; a review that is not the engine's warms nothing. Once the starter and every copy of it
// are gone, the running warm-ups stop after the rendering in hand and have ended: whoever owns
// the application state may then release it.
std::function<void(WarmupRequest)> thumb_warmup_starter();

}  // namespace quendry::commands
