// The scan jobs and the two scan commands.
#include "app/commands/internal/scan_job.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "app/backends/review_backend.h"
#include "app/commands/internal/command_call.h"
#include "app/commands/internal/library_commands.h"
#include "app/commands/internal/progress_emitter.h"
#include "app/plan/plan_runs.h"
#include "app/records/event_records.h"
#include "app/review/store/dismissal_file.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/utf8.h"

namespace quendry::commands {
namespace {

// Every event of one job passes the library gate with the generation the job captured.
class JobEvents {
 public:
  JobEvents(AppState& state, EventSink& sink, std::uint64_t generation)
      : state_(state), sink_(sink), generation_(generation) {}

  template <class Record>
  void send(std::string_view name, const Record& record) const noexcept {
    try {
      state_.emit_if_current(generation_, sink_, name, reply_text(record));
    } catch (...) {
      // An event that cannot be written is dropped like an undelivered one.
    }
  }
  void failed(std::string message) const noexcept {
    send(kScanFailed, ScanFailedDto{std::move(message)});
  }
  bool current() const { return state_.library_generation() == generation_; }

 private:
  AppState& state_;
  EventSink& sink_;
  std::uint64_t generation_;
};

// Ends a real job however it ends: no progress after it, the token cleared, and a scan-failed
// when the job sent no final event of its own and its library is still selected.
class ScanJobGuard {
 public:
  enum class Status { NoneSent, FinalSent, Superseded };

  ScanJobGuard(AppState& state, const JobEvents& events, ProgressEmitter& emitter,
               std::uint64_t scan_number)
      : state_(state), events_(events), emitter_(emitter), scan_number_(scan_number) {}
  ~ScanJobGuard() {
    emitter_.stop();
    state_.clear_cancel_token(scan_number_);
    if (status == Status::NoneSent && events_.current())
      events_.failed(std::string(kScanWorkerStopped));
  }
  ScanJobGuard(const ScanJobGuard&) = delete;
  ScanJobGuard& operator=(const ScanJobGuard&) = delete;

  Status status = Status::NoneSent;

 private:
  AppState& state_;
  const JobEvents& events_;
  ProgressEmitter& emitter_;
  std::uint64_t scan_number_;
};

std::uint64_t pool_size_for(PoolSizeSlot& slot, ScanEngine& engine) {
  {
    std::lock_guard lock(slot.mutex);
    if (slot.size) return *slot.size;
  }
  const std::uint64_t size = engine.calibrate_pool_size();
  std::lock_guard lock(slot.mutex);
  slot.size = size;
  return size;
}

}  // namespace

std::string scan_id_now() {
  return "review-" + std::to_string(unix_seconds_now());
}

void run_library_scan(RealScanJob job) {
  AppState& state = *job.state;
  const JobEvents events(state, *job.sink, job.generation);
  ProgressEmitter emitter(
      job.inputs.progress,
      [&events](const ScanProgressDto& progress) { events.send(kScanProgress, progress); },
      job.services.progress_period);
  ScanJobGuard guard(state, events, emitter, job.scan_number);

  job.inputs.pool_size = pool_size_for(*state.comparison_pool_size(), *job.services.engine);
  ScanRunResult result = job.services.engine->run_scan_and_match(job.inputs);

  emitter.stop();
  state.clear_cancel_token(job.scan_number);
  // A token set by the time the scan returns means the user cancelled, whatever the scan made
  // of it (a cancel after the walk can surface as a cache failure).
  if (cancel_requested(job.inputs.cancel) || std::holds_alternative<ScanCancelled>(result)) {
    events.failed(std::string(kScanAborted));
    guard.status = ScanJobGuard::Status::FinalSent;
    return;
  }
  if (auto* failure = std::get_if<std::string>(&result)) {
    events.failed(std::move(*failure));
    guard.status = ScanJobGuard::Status::FinalSent;
    return;
  }
  events.send(kScanProgress, ScanProgressDto{"compare", 1, 1});

  // The matched scan is released when the job ends, after scan-complete: freeing it is no part
  // of what the user waits for.
  auto matched = std::move(std::get<std::unique_ptr<MatchedScan>>(result));
  review::DismissalStore store = review::load_dismissal_records(job.dismissal_file);
  store.kept_by_device_number = std::move(job.device_number_dismissals);
  auto built = matched->build_and_bind(std::move(store), job.inputs.root);
  if (!built) {
    events.failed(fmt::format(fmt::runtime(kCouldNotResolveLibrary), built.error()));
    guard.status = ScanJobGuard::Status::FinalSent;
    return;
  }
  ReviewHandle review = std::move(built).value();
  const DismissalSummaryDto dismissals = review->dismissal_summary();
  pipeline::UnreadableFolders unreadable = review->unreadable_folders();
  const ScanCompleteDto complete{review->group_count(),
                                 job.inputs.progress->found.load(),
                                 review->skipped_invalid_count(),
                                 dismissals.active,
                                 dismissals.stale_records,
                                 unreadable.count,
                                 std::move(unreadable.first_paths),
                                 dismissals.dismissed_before_rescan,
                                 dismissals.dismissed_before_rescan_group_ids};
  if (!state.store_review(job.generation, review)) {
    guard.status = ScanJobGuard::Status::Superseded;
    return;
  }
  events.send(kScanComplete, complete);
  guard.status = ScanJobGuard::Status::FinalSent;
  if (job.services.start_warmup) {
    WarmupRequest warmup;
    warmup.review = std::move(review);
    warmup.thumbs_dir = job.thumbs_dir;
    warmup.generation = job.generation;
    // The warm-up belongs to this very review: another library, an emptied slot or a later
    // scan's review in its place (a rescan of the same library included) stops it, and its
    // events are gated on the same test.
    AppState* state_ptr = job.state;
    EventSink* sink = job.sink;
    const std::uint64_t generation = job.generation;
    const backends::ReviewBackend* own = warmup.review.get();
    warmup.send = [state_ptr, sink, generation, own](const ThumbsWarmedDto& progress) {
      try {
        state_ptr->emit_if_review_current(generation, own, *sink, kThumbsWarmed,
                                          reply_text(progress));
      } catch (...) {
        // An event that cannot be written is dropped like an undelivered one.
      }
    };
    warmup.still_current = [state_ptr, generation, own] {
      return state_ptr->holds_review(generation, own);
    };
    warmup.activity = std::make_shared<AppState::ActivityToken>(state);
    job.services.start_warmup(std::move(warmup));
  }
}

void run_demo_scan(DemoScanJob job) {
  const JobEvents events(*job.state, *job.sink, job.generation);
  for (std::uint64_t k = 0; k < 26; ++k) {
    std::this_thread::sleep_for(job.services.demo_step);
    events.send(kScanProgress, ScanProgressDto{k < 20 ? "scan" : "compare", k * 5000, 125000});
  }
  if (!job.services.build_demo_backend) return;
  ReviewHandle review = job.services.build_demo_backend(
      review::load_dismissal_records(review::dismissals_path(job.data_dir, job.root)));
  const std::uint64_t groups = review->group_count();
  const DismissalSummaryDto dismissals = review->dismissal_summary();
  if (!job.state->store_review(job.generation, std::move(review))) return;
  events.send(kScanComplete, ScanCompleteDto{groups,
                                             3 * groups,
                                             0,
                                             dismissals.active,
                                             dismissals.stale_records,
                                             0,
                                             {},
                                             dismissals.dismissed_before_rescan,
                                             dismissals.dismissed_before_rescan_group_ids});
}

std::optional<CommandError> library_root_refusal(const std::string& root) {
  auto unreadable = [&root](const OsError& e) -> CommandError {
    return command_error::ScanFailed{
        fmt::format(fmt::runtime(kRootUnreadable), utf8_lossy(root), e.text())};
  };
  auto st = sys::stat(root);
  if (!st.ok()) {
    if (st.error().code == ENOENT || st.error().code == ENOTDIR)
      return command_error::ScanFailed{fmt::format(fmt::runtime(kRootMissing), utf8_lossy(root))};
    return unreadable(st.error());
  }
  if (!S_ISDIR(st->st_mode))
    return command_error::ScanFailed{fmt::format(fmt::runtime(kRootIsFile), utf8_lossy(root))};
  // The walk opens and lists the root as below, and reaches its entries through it. One batch of
  // entries proves the listing: this runs on the event-loop thread, and the root of a large
  // library holds many thousands of entries.
  auto folder = sys::open(root, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (!folder) return unreadable(folder.error());
  if (auto listed = sys::read_dir_first_batch(std::move(folder).value()); !listed)
    return unreadable(listed.error());
  if (auto searchable = sys::faccessat(AT_FDCWD, root, X_OK, AT_EACCESS); !searchable)
    return unreadable(searchable.error());
  return std::nullopt;
}

namespace {

CommandError worker_refused(const OsError& refusal) {
  return command_error::ScanFailed{fmt::format(fmt::runtime(kScanNotStarted), refusal.text())};
}

// The last release's dismissal file of the root, whose records of this library are copied once
// its files are known. None when the journal the last release kept beside it finds only
// lookalikes of its photos here: this disk holds copies of that journal's disk's files (a backup
// made with cp -a), and the records, which know files by inode, size and time alone, are that
// disk's. A journal that cannot be read proves nothing either way.
std::optional<review::DeviceNumberDismissals> last_release_dismissals(const std::string& data_dir,
                                                                      const std::string& root) {
  auto kept = review::device_number_dismissals(data_dir, root);
  if (!kept) return kept;
  auto photos = mutate::last_release_journal_photos(plan::journal_anchor_of(root));
  if (photos && *photos == mutate::JournalPhotos::OnlyLookalikes) return std::nullopt;
  return kept;
}

}  // namespace

Answer start_scan_command(CommandContext& ctx, const Args& args) {
  QUENDRY_ARG(discard, args.optional_bool("discardReview"));
  AppState& state = ctx.state;
  const std::optional<std::string> root = state.selected_root();
  if (!root) return refuse(command_error::NoLibrarySelected{std::string(kSelectBeforeScanning)});

  if (!discard.value_or(false)) {
    std::optional<CommandError> refusal;
    state.with_current_review([&](const ReviewHandle& review) {
      if (!review) return;
      const DecisionSummary summary = review->decision_summary();
      if (summary.groups_with_marks != 0 || summary.removals_marked != 0) {
        refusal = command_error::PlanRefused{
            fmt::format(fmt::runtime(kMarkedDecisions), summary.groups_with_marks)};
      }
    });
    if (refusal) return refuse(*refusal);
  }

  const bool demo = is_demo_root(*root);
  if (!demo) {
    if (auto refusal = library_root_refusal(*root)) return refuse(*refusal);
  }
  if (!demo && ctx.services.plans != nullptr) {
    auto gate = ctx.services.plans->recovery_gate(*root);
    if (!gate) return refuse(gate.error());
  }
  const std::uint64_t generation = state.library_generation();
  ScanServices& services = ctx.services.scan;

  if (demo) {
    state.pending_plan().clear();
    state.session_log().scan_started(generation);
    auto submitted = ctx.pool.submit(
        [job = DemoScanJob{&state, &ctx.sink, services, state.data_dir(), *root,
                           generation}]() mutable { run_demo_scan(std::move(job)); });
    if (!submitted) {
      state.session_log().scan_withdrawn(generation);
      return refuse(worker_refused(submitted.error()));
    }
    return reply_null();
  }

  if (!services.engine) {
    return refuse(
        command_error::ScanFailed{"scanning a library folder is not available in this build"});
  }
  auto cache_path = services.engine->fingerprint_cache_path(state.data_dir(), *root);
  if (!cache_path) return refuse(command_error::ScanFailed{cache_path.error()});
  RealScanJob job;
  job.inputs.scan_id = scan_id_now();
  auto dismissal_file = review::library_dismissal_file(state.data_dir(), *root);
  if (!dismissal_file) return refuse(command_error::ScanFailed{dismissal_file.error()});

  job.state = &state;
  job.sink = &ctx.sink;
  job.services = services;
  job.inputs.root = *root;
  job.inputs.cache_path = std::move(cache_path).value();
  job.inputs.cancel = new_cancel_token();
  job.inputs.progress = pipeline::new_scan_progress();
  job.dismissal_file = std::move(dismissal_file).value();
  job.device_number_dismissals = last_release_dismissals(state.data_dir(), *root);
  job.thumbs_dir = state.thumbs_dir();
  job.generation = generation;
  job.scan_number = state.begin_real_scan(job.inputs.cancel);
  const std::uint64_t scan_number = job.scan_number;
  state.pending_plan().clear();
  state.session_log().scan_started(generation);
  auto submitted =
      ctx.pool.submit([job = std::move(job)]() mutable { run_library_scan(std::move(job)); });
  if (!submitted) {
    state.session_log().scan_withdrawn(generation);
    state.clear_cancel_token(scan_number);
    return refuse(worker_refused(submitted.error()));
  }
  return reply_null();
}

Answer cancel_scan_command(CommandContext& ctx, const Args&) {
  CancelToken token;
  {
    ScanCancelSlot& slot = *ctx.state.scan_cancel();
    std::lock_guard lock(slot.mutex);
    token = slot.token;
  }
  if (!token) return refuse(command_error::ScanFailed{std::string(kNoScanInProgress)});
  request_cancel(token);
  return reply_null();
}

}  // namespace quendry::commands
