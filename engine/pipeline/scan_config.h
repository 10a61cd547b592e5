// The configuration, live counters, cancel flag and result of one scan run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/cancel_token.h"

namespace quendry::pipeline {

struct ScanConfig {
  std::string cache_path;
  std::string scan_id;
  std::vector<std::string> roots;
  uint64_t decode_workers = 4;     // at least one is started
  uint64_t channel_capacity = 64;  // 0 makes both channels rendezvous channels
  uint64_t writer_batch = 64;
  uint64_t memory_budget = 1ull << 30;
  uint64_t per_image_limit = 512ull << 20;  // the budget uses min(this, memory_budget)
  uint64_t read_slots = 32;
  uint64_t decode_slots = 8;
  uint64_t checkpoint_interval = 8;  // at least 1
};

ScanConfig new_scan_config(std::string cache_path, std::string scan_id,
                           std::vector<std::string> roots);

// Live counters of one run; read concurrently by whoever shows progress. Only ever increased,
// except `committed`, which the writer stores.
struct ScanProgressCounters {
  std::atomic<uint64_t> found{0};
  std::atomic<uint64_t> cached{0};
  std::atomic<uint64_t> decoded{0};
  std::atomic<uint64_t> failed{0};
  std::atomic<uint64_t> committed{0};
};
using ScanProgress = std::shared_ptr<ScanProgressCounters>;

ScanProgress new_scan_progress();

// A file the walk admitted but could not record under its own path (see the walk).
struct UnrecordedFailure {
  std::string path;  // the walked path, invalid UTF-8 replaced
  std::string message;
};

// The folders the walk came to but could not read, whose photos were not scanned: how many, and
// the first of their walked paths in walk order (invalid UTF-8 replaced).
struct UnreadableFolders {
  uint64_t count = 0;
  std::vector<std::string> first_paths;  // at most kUnreadableFolderPathsKept
  bool operator==(const UnreadableFolders&) const = default;
};
inline constexpr size_t kUnreadableFolderPathsKept = 20;

struct ScanOutcome {
  std::string cache_path;
  std::string pipeline_id;
  std::string scan_id;
  std::string incarnation;
  uint64_t epoch = 0;
  uint64_t found = 0;
  uint64_t cached = 0;
  uint64_t cached_errors = 0;
  uint64_t decoded = 0;
  uint64_t non_authoritative = 0;
  uint64_t failed = 0;
  uint64_t committed = 0;
  uint64_t committed_batches = 0;
  uint64_t memory_peak = 0;
  bool cancelled = false;
  // Failed files that have no cache row (their path cannot be a unique key); counted in failed.
  std::vector<UnrecordedFailure> unrecorded_failures;
  UnreadableFolders unreadable_folders;
};

}  // namespace quendry::pipeline
