// The one cancellation flag shared between a long run and whoever may stop it: a scan's walk and
// writer, a removal run before each removal.
#pragma once

#include <atomic>
#include <memory>

namespace quendry {

// A shared flag, false at creation; copies share one flag. Set once and never reset; any thread
// may set or read it.
using CancelToken = std::shared_ptr<std::atomic<bool>>;

CancelToken new_cancel_token();
void request_cancel(const CancelToken& token);
// False for an empty token: nobody can ask it to stop.
bool cancel_requested(const CancelToken& token);

}  // namespace quendry
