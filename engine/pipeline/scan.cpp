// scan_library, the decode workers and the cache writer.
#include "engine/pipeline/scan.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/cache/rows.h"
#include "engine/cache/store.h"
#include "engine/cache/writer.h"
#include "engine/core/fingerprint.h"
#include "engine/pipeline/internal/admission.h"
#include "engine/pipeline/internal/file_work.h"
#include "engine/pipeline/walk.h"
#include "engine/platform/fatal.h"
#include "engine/platform/thread.h"
#include "engine/platform/utf8.h"

namespace quendry::pipeline {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

template <class F>
Thread spawn(F&& f) {
  auto started = Thread::start(std::forward<F>(f));
  if (!started) fatal("failed to spawn thread");
  return std::move(started).value();
}

// Joins every thread it holds when it goes away: no thread of a run outlives the call.
struct Joiner {
  std::vector<Thread> threads;
  ~Joiner() {
    for (auto& t : threads) t.join();
  }
};

void decode_worker_loop(Receiver<ScanJob> jobs, Sender<cache::FileOutcome> outcomes,
                        MemoryBudget& budget, SlotSemaphore& read_slots,
                        SlotSemaphore& decode_slots, const ScanProgress& progress,
                        std::atomic<uint64_t>& non_authoritative) {
  while (auto job = jobs.recv()) {
    cache::FileOutcome outcome = read_and_fingerprint_file(*job, budget, read_slots, decode_slots);
    if (const auto* d = std::get_if<cache::DecodedOutcome>(&outcome)) {
      progress->decoded.fetch_add(1);
      if (!d->authoritative) non_authoritative.fetch_add(1);
    } else {
      progress->failed.fetch_add(1);
    }
    if (!outcomes.send(std::move(outcome))) return;  // the writer is gone
  }
}

// A path whose bytes are not UTF-8 would be recorded under its lossy text, which another file
// can share: its row could replace that file's row. Such a file is failed without a row. The
// canonical path went through a lossy conversion; a replacement character that the (valid)
// walked path does not have means a component of the resolved path was not UTF-8.
bool canonical_path_recordable(const std::string& walked, const core::FileIdentity& id) {
  return id.path.find(kReplacement) == std::string::npos ||
         walked.find(kReplacement) != std::string::npos;
}

// What the walk does with each admitted file: count it, take its identity, look it up, and
// hand it to the workers (a miss) or straight to the writer (a cached row or a failed stat).
struct CandidateHandler {
  cache::CacheReader& reader;
  Sender<ScanJob>& jobs;
  Sender<cache::FileOutcome>& outcomes;
  const ScanProgress& progress;
  ScanOutcome& outcome;
  const ScanHooks& hooks;
  std::optional<cache::CacheError> lookup_error;  // set when a lookup failed: the walk stops

  // False stops the walk.
  bool candidate(const WalkedFile& file) {
    const std::string& path = file.path;
    // Once the writer has stopped nothing more can be recorded; the run returns its error.
    if (outcomes.disconnected()) return false;
    progress->found.fetch_add(1);
    ++outcome.found;
    if (!is_valid_utf8(path)) return unrecorded(path);
    auto id = core::stat_listed_file_identity(path, file.canonical_if_regular);
    if (!id.ok()) {
      progress->failed.fetch_add(1);
      return outcomes.send(
          cache::FailedOutcome{path, std::nullopt, 0, 0, "stat: " + id.error().text()});
    }
    if (!canonical_path_recordable(path, *id)) return unrecorded(path);
    auto found = lookup(*id);
    if (!found.ok()) {
      lookup_error = std::move(found).error();
      return false;
    }
    switch (found->kind) {
      case cache::CacheLookup::Kind::Miss:
        jobs.send(std::move(id).value());  // no worker left: dropped, the walk goes on
        return true;
      case cache::CacheLookup::Kind::Record:
        ++outcome.cached;
        break;
      case cache::CacheLookup::Kind::CachedError:
        ++outcome.cached_errors;
        break;
    }
    progress->cached.fetch_add(1);
    cache::CacheHitOutcome hit{id->path, std::nullopt, found->found_at};
    if (found->outdated_file_id || found->found_at) hit.file_id_now = id->file_id;
    return outcomes.send(std::move(hit));
  }

  Result<cache::CacheLookup, cache::CacheError> lookup(const core::FileIdentity& id) {
    if (hooks.before_lookup) {
      if (auto injected = hooks.before_lookup(id)) return err(std::move(*injected));
    }
    return cache::lookup_file(reader, id.path, id.file_id, id.size_bytes, id.mtime_ns);
  }

  bool unrecorded(const std::string& path) {
    progress->failed.fetch_add(1);
    outcome.unrecorded_failures.push_back(
        {utf8_lossy(path), "path is not valid UTF-8; the file cannot be recorded"});
    return true;
  }
};

}  // namespace

Result<WriterTotals, cache::CacheError> cache_writer_loop(
    cache::ScanPhase phase, Receiver<cache::FileOutcome> outcomes, const ScanProgress& progress,
    const CancelToken& cancel, uint64_t checkpoint_interval,
    const std::atomic<bool>& suppress_completion,
    const std::function<void(uint64_t seq)>& after_checkpoint) {
  const uint64_t interval = std::max<uint64_t>(checkpoint_interval, 1);
  uint64_t count = 0;
  uint64_t last_checkpoint = 0;
  while (auto outcome = outcomes.recv()) {
    QUENDRY_TRY(cache::queue_outcome(phase, std::move(*outcome)));
    ++count;
    const uint64_t committed = count - phase.pending_count();
    progress->committed.store(committed);
    if (phase.committed_batches() >= last_checkpoint + interval) {
      const uint64_t seq = phase.committed_batches();
      QUENDRY_TRY(cache::commit_with_checkpoint(
          phase, seq, "{\"committed_records\":" + std::to_string(committed) + "}"));
      last_checkpoint = seq;
      if (after_checkpoint) after_checkpoint(seq);
    }
  }
  QUENDRY_TRY(cache::commit_with_checkpoint(phase, phase.committed_batches() + 1,
                                            "{\"state\":\"draining\"}"));
  const uint64_t batches = phase.committed_batches();
  if (cancel_requested(cancel) || suppress_completion.load()) {
    QUENDRY_TRY(cache::finish_scan_without_completion(std::move(phase)));
  } else {
    QUENDRY_TRY(cache::complete_scan(std::move(phase)));
  }
  progress->committed.store(count);
  return WriterTotals{count, batches};
}

Result<ScanOutcome, PipelineError> scan_library(const ScanConfig& config,
                                                const std::string& pipeline_id,
                                                const CancelToken& cancel,
                                                const ScanProgress& progress,
                                                const ScanHooks& hooks) {
  auto opened = cache::open_cache(config.cache_path, pipeline_id, core::FINGERPRINT_DESCRIPTOR);
  if (!opened.ok()) return err(PipelineError::cache(std::move(opened).error()));
  auto phase =
      cache::begin_scan_phase(std::move(opened->cache), config.writer_batch, config.scan_id);
  if (!phase.ok()) return err(PipelineError::cache(std::move(phase).error()));
  auto reader_opened =
      cache::open_cache_read_only(config.cache_path, pipeline_id, core::FINGERPRINT_DESCRIPTOR);
  if (!reader_opened.ok()) return err(PipelineError::cache(std::move(reader_opened).error()));
  std::optional<cache::CacheReader> reader(std::move(reader_opened).value());

  MemoryBudget budget(config.memory_budget, config.per_image_limit);
  SlotSemaphore read_slots(config.read_slots);
  SlotSemaphore decode_slots(config.decode_slots);
  // Named variables, not structured bindings: lambdas below capture them.
  auto job_channel = make_channel<ScanJob>(config.channel_capacity);
  Sender<ScanJob> job_tx = std::move(job_channel.first);
  Receiver<ScanJob> job_rx = std::move(job_channel.second);
  auto out_channel = make_channel<cache::FileOutcome>(config.channel_capacity);
  Sender<cache::FileOutcome> out_tx = std::move(out_channel.first);
  Receiver<cache::FileOutcome> out_rx = std::move(out_channel.second);
  std::atomic<uint64_t> non_authoritative{0};
  std::atomic<bool> walk_failed{false};

  ScanOutcome outcome;
  outcome.cache_path = config.cache_path;
  outcome.pipeline_id = pipeline_id;
  outcome.scan_id = config.scan_id;
  outcome.incarnation = phase->incarnation();
  outcome.epoch = static_cast<uint64_t>(phase->epoch());

  std::optional<Result<WriterTotals, cache::CacheError>> writer_result;
  Joiner workers;
  Joiner writer;
  {
    const uint64_t n = std::max<uint64_t>(config.decode_workers, 1);
    for (uint64_t k = 0; k < n; ++k) {
      workers.threads.push_back(spawn([&, rx = job_rx.clone(), tx = out_tx.clone()]() mutable {
        decode_worker_loop(std::move(rx), std::move(tx), budget, read_slots, decode_slots, progress,
                           non_authoritative);
      }));
    }
    job_rx.reset();  // the workers hold the only receivers now
    writer.threads.push_back(
        spawn([&, ph = std::move(phase).value(), rx = std::move(out_rx)]() mutable {
          writer_result.emplace(cache_writer_loop(std::move(ph), std::move(rx), progress, cancel,
                                                  config.checkpoint_interval, walk_failed));
          if (hooks.after_writer) hooks.after_writer(writer_result->ok());
        }));
  }

  // Should the walk throw (out of memory in a huge folder, say), the channels must still close
  // before the joiners wait, or the workers and the writer would wait for more work for ever;
  // the epoch is then left without a completion record.
  struct CloseOnUnwind {
    std::optional<cache::CacheReader>& reader;
    Sender<ScanJob>& jobs;
    Sender<cache::FileOutcome>& outcomes;
    std::atomic<bool>& suppress_completion;
    bool walked = false;
    ~CloseOnUnwind() {
      if (walked) return;
      reader.reset();
      suppress_completion.store(true);
      jobs.reset();
      outcomes.reset();
    }
  } close_on_unwind{reader, job_tx, out_tx, walk_failed};

  CandidateHandler handler{*reader, job_tx, out_tx, progress, outcome, hooks, {}};
  auto visit = [&handler](const WalkedFile& file) { return handler.candidate(file); };
  auto unreadable = [&outcome](const UnreadableFolder& folder) {
    UnreadableFolders& kept = outcome.unreadable_folders;
    ++kept.count;
    if (kept.first_paths.size() < kUnreadableFolderPathsKept)
      kept.first_paths.push_back(utf8_lossy(folder.path));
  };
  outcome.cancelled = walk_library(config.roots, cancel, visit, unreadable) == WalkEnd::Cancelled;

  // The reader goes first: an open read would hold the writer's truncating checkpoint.
  reader.reset();
  if (hooks.after_walk) hooks.after_walk();
  std::optional<cache::CacheError>& walk_error = handler.lookup_error;
  if (walk_error) walk_failed.store(true);
  job_tx.reset();
  out_tx.reset();
  close_on_unwind.walked = true;
  writer.threads.front().join();
  for (auto& t : workers.threads) t.join();

  if (walk_error) return err(PipelineError::cache(std::move(*walk_error)));
  if (!writer_result->ok()) return err(PipelineError::cache(std::move(*writer_result).error()));
  outcome.committed = (*writer_result)->committed;
  outcome.committed_batches = (*writer_result)->committed_batches;
  outcome.decoded = progress->decoded.load();
  outcome.failed = progress->failed.load();
  outcome.non_authoritative = non_authoritative.load();
  outcome.memory_peak = memory_peak(budget);
  return outcome;
}

}  // namespace quendry::pipeline
