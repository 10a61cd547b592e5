// The trash self-check run at start-up: a sentinel file sent through the real trash call, and
// whether it really left its folder.
#pragma once

#include <string>

#include "engine/platform/result.h"

namespace quendry::mutate {

struct TrashCheckResult {
  bool ok = false;
  std::string detail;
};

// Writes a sentinel under <settings>/trash-check and sends it to the trash. An error (the
// sentinel could not be made) is the message of the command layer's ExecutionFailed.
Result<TrashCheckResult, std::string> verify_trash_sentinel(const std::string& settings_folder);

// {"ok":…,"detail":"…"}, compact, keys in this order.
std::string trash_check_result_serialize(const TrashCheckResult& result);

}  // namespace quendry::mutate
