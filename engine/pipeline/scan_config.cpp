// Defaults of a scan run and its shared progress.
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

}  // namespace quendry::pipeline
