// The library's cache file and the scan-and-compare driver over the pipeline.
#include "app/backends/engine_scan.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/cache/cache_copy.h"
#include "engine/core/file_identity.h"
#include "engine/decode/decode.h"
#include "engine/pipeline/comparison_pool.h"
#include "engine/pipeline/scan.h"
#include "engine/platform/file_id.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"

namespace quendry::backends {

namespace {

std::string cache_named(const std::string& dir, const std::string& key) {
  return join_path(dir, sha256_hex(key).substr(0, 32) + ".db");
}

// The library's first scan under its cache's name starts from the cache an earlier version kept
// for the same folder: under another text of its volume, or after the folder's device number. That
// one is copied, never moved or written to: another disk given the same device number may be its
// owner, and its rows are checked one by one against each file when used. Done on the scan's own
// thread: a large cache takes a while to copy.
void start_from_an_earlier_cache(const std::string& path, const std::string& library_root) {
  if (sys::lstat(path).ok()) return;
  auto id = core::stat_file_identity(library_root);
  if (!id.ok() || !id->file_id) return;
  const std::string dir = parent_folder(path);
  if (cache_named(dir, *id->file_id) != path) return;
  auto st = sys::stat(id->path);
  if (!st) return;
  std::vector<std::string> earlier;
  for (const std::string& earlier_id :
       earlier_text_file_ids(*st, AT_FDCWD, id->path.c_str(), *id->file_id))
    earlier.push_back(cache_named(dir, earlier_id));
  earlier.push_back(cache_named(dir, device_number_file_id(*st)));
  for (const std::string& old_path : earlier) {
    if (old_path == path || !sys::lstat(old_path).ok()) continue;
    if (auto copied = cache::copy_cache(old_path, path); !copied)
      std::fprintf(stderr, "[cache] %s could not be copied to %s (%s); the scan starts afresh\n",
                   old_path.c_str(), path.c_str(), copied.error().text().c_str());
    return;
  }
}

}  // namespace

Result<std::string, std::string> fingerprint_cache_path(const std::string& data_folder,
                                                        const std::string& library_root) {
  auto id = core::stat_file_identity(library_root);
  if (!id.ok()) return err("cannot stat library root " + library_root + ": " + id.error().text());
  const std::string dir = join_path(data_folder, "caches");
  // The caches folder holds what the user's photos look like and is private.
  if (auto made = make_folders(dir, 0700); !made)
    return err("cannot create cache dir " + dir + ": " + made.error().text());
  // A root whose volume has no lasting name shares the cache of its path with every disk mounted
  // there: its rows carry ids of their own mount, which no other mount's files match. One file per
  // mount would leave a cache behind at each.
  const bool lasting = id->file_id && !is_mount_file_id(*id->file_id);
  return cache_named(dir, lasting ? *id->file_id : id->path);
}

Result<pipeline::MatchOutcome, ScanStopped> run_scan_and_match(
    std::string cache_path, const std::string& library_root, const std::string& scan_id,
    uint64_t pool_size, const CancelToken& cancel, const pipeline::ScanProgress& progress) {
  const auto failed = [](std::string text) { return err(ScanStopped{false, std::move(text)}); };
  start_from_an_earlier_cache(cache_path, library_root);
  auto config = pipeline::new_scan_config(std::move(cache_path), scan_id, {library_root});
  auto scanned =
      pipeline::scan_library(config, decode::canonical_decode_descriptor(), cancel, progress);
  if (!scanned.ok()) return failed(scanned.error().text());
  if (scanned->cancelled) return err(ScanStopped{true, {}});

  auto set = pipeline::load_comparison_set(*scanned);
  if (!set.ok()) return failed(set.error().text());
  // The pool and the set (which holds the cache's compare phase) go away when this returns.
  auto pool = pipeline::build_comparison_pool(pool_size);
  const pipeline::MatchList matches = pipeline::find_matches(*set, *pool, false);
  auto groups = pipeline::group_matches(*set, matches);
  if (!groups.ok()) return failed(groups.error().text());
  auto outcome = pipeline::materialize_groups(*set, *groups);
  if (!outcome.ok()) return failed(outcome.error().text());
  // Files this scan could not use are in no group: those that failed to decode now or before
  // (their cache rows hold the error) and those that changed while they were read count with
  // the damaged cache rows the comparison left out.
  outcome->skipped_invalid += scanned->failed + scanned->cached_errors + scanned->non_authoritative;
  outcome->unreadable_folders = std::move(scanned->unreadable_folders);
  return std::move(outcome).value();
}

}  // namespace quendry::backends
