// Defaults of a scan run and its shared progress and cancel state.
#include "engine/pipeline/scan_config.h"

#include <utility>

namespace quendry::pipeline {

ScanConfig new_scan_config(std::string cache_path, std::string scan_id,
                           std::vector<std::string> roots) {
  ScanConfig c;
  c.cache_path = std::move(cache_path);
  c.scan_id = std::move(scan_id);
  c.roots = std::move(roots);
  return c;
}

ScanProgress new_scan_progress() {
  return std::make_shared<ScanProgressCounters>();
}

CancelToken new_cancel_token() {
  return std::make_shared<std::atomic<bool>>(false);
}

void request_cancel(const CancelToken& token) {
  token->exchange(true);
}

bool cancel_requested(const CancelToken& token) {
  return token->load();
}

}  // namespace quendry::pipeline
