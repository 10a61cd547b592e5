// AppState: the application's one state object: its folders, the selected library and its
// review, the running real scan's cancel token, the pending plan and the remembered libraries.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/call_ledger.h"
#include "app/commands/event_sink.h"
#include "app/commands/recovery_notices.h"
#include "app/commands/review_handle.h"
#include "app/commands/session_log.h"
#include "app/plan/pending_plan.h"
#include "app/records/command_error.h"
#include "app/records/library_records.h"
#include "engine/pipeline/scan_config.h"
#include "engine/platform/result.h"

namespace quendry::commands {

inline constexpr std::string_view kNoActiveReview = "no review model: run a scan first";

// The token of the most recently started real scan; shared with the scan jobs.
struct ScanCancelSlot {
  std::mutex mutex;  // guards token
  CancelToken token;
};

// The comparison pool size, calibrated once per process by the first real scan.
struct PoolSizeSlot {
  std::mutex mutex;  // guards size
  std::optional<std::uint64_t> size;
};

// Lock order: scan_sequence before the scan-cancel slot; the library lock, the remembered-list
// lock and the pending-plan lock are never nested with each other. Only the library lock is held
// while another party runs: the decision summary of start_scan and the event sink run under it.
class AppState {
 public:
  // Creates both folders with any missing parents; the error text when one cannot be made.
  // Loads the remembered list and writes nothing.
  static Result<std::unique_ptr<AppState>, std::string> open(std::string settings_dir,
                                                             std::string data_dir);

  const std::string& settings_dir() const { return settings_dir_; }
  const std::string& data_dir() const { return data_dir_; }
  const std::string& thumbs_dir() const { return thumbs_dir_; }
  const std::string& previews_dir() const { return previews_dir_; }
  const std::string& remembered_path() const { return remembered_path_; }

  // The current review, cloned under the library lock (released before the caller uses it),
  // or NoActiveReview.
  Result<ReviewHandle, CommandError> current_review() const;
  // Runs `fn` with the current review (nullptr when none) while the library lock is held, so
  // that no library change or scan result can come between the look and what follows.
  void with_current_review(const std::function<void(const ReviewHandle&)>& fn) const;

  std::optional<std::string> selected_root() const;

  // Makes `root` the selected library: empties the pending plan, then under the library lock
  // sets the root, empties the review slot and raises the generation; then sets the running
  // real scan's cancel token.
  void set_library(std::string root);
  // Installs `review` when the generation still equals `generation`, comparing and installing
  // under the library lock; answers whether it was installed. The review that leaves the slot,
  // or the one refused, is released outside the lock.
  bool store_review(std::uint64_t generation, ReviewHandle review);
  std::uint64_t library_generation() const { return generation_.load(); }

  // Sends an event only while the library generation still equals `generation`, deciding and
  // sending under the library lock: once set_library has returned, no event of a job started
  // for the previous library reaches the sink. A scan event sent is also kept in the session log.
  // The sink is settled after the lock is released. Answers whether it was sent.
  bool emit_if_current(std::uint64_t generation, EventSink& sink, std::string_view name,
                       const std::string& payload) const;
  // Whether the library is still the one of `generation` and the review slot holds the very
  // back end `review` (the same object, not an equal one).
  bool holds_review(std::uint64_t generation, const backends::ReviewBackend* review) const;
  // Sends an event only while holds_review(generation, review), deciding and sending under the
  // library lock: once another review is stored or the slot emptied, nothing more is sent. The
  // sink is settled after the lock is released.
  bool emit_if_review_current(std::uint64_t generation, const backends::ReviewBackend* review,
                              EventSink& sink, std::string_view name,
                              const std::string& payload) const;

  std::vector<RememberedLibrary> remembered_libraries() const;
  // Puts `root` first with `now` as its time and saves the list (failures stay silent).
  void remember_library(const std::string& root, std::int64_t now);
  void save_remembered_libraries();
  // What the picker says once about the remembered list: its file was damaged or could not be
  // read, and where it was kept (or that it stays and nothing is saved). Answered to the first
  // call only; nothing when the file was valid or missing.
  std::optional<std::string> take_remembered_notice();

  plan::PendingPlanSlot& pending_plan() { return pending_plan_; }
  // What a page loaded again reads to rebuild its screen (session_state).
  SessionLog& session_log() { return session_log_; }
  CallLedger& calls() { return calls_; }
  RecoveryNotices& recovery_notices() { return recovery_notices_; }
  const std::shared_ptr<ScanCancelSlot>& scan_cancel() const { return scan_cancel_; }
  const std::shared_ptr<PoolSizeSlot>& comparison_pool_size() const { return pool_size_; }

  // Raises the scan sequence and, under it, puts `token` in the scan-cancel slot; answers the
  // new scan number.
  std::uint64_t begin_real_scan(CancelToken token);
  // Empties the scan-cancel slot when no real scan started after scan number `number`.
  void clear_cancel_token(std::uint64_t number);

  // Background work that is not a pool task (the thumbnail warm-up) holds one of these while it
  // runs, so that "idle" can be told.
  class ActivityToken {
   public:
    explicit ActivityToken(const AppState& state);
    ~ActivityToken();
    ActivityToken(const ActivityToken&) = delete;
    ActivityToken& operator=(const ActivityToken&) = delete;

   private:
    const AppState& state_;
  };
  std::uint64_t background_activities() const;
  // Waits until no background activity runs; false when `timeout` passed first.
  bool wait_no_background(std::chrono::milliseconds timeout) const;

 private:
  AppState(std::string settings_dir, std::string data_dir);

  std::string settings_dir_;
  std::string data_dir_;
  std::string thumbs_dir_;
  std::string previews_dir_;
  std::string remembered_path_;

  mutable std::mutex library_mutex_;  // guards selected_root_ and review_
  std::optional<std::string> selected_root_;
  ReviewHandle review_;
  std::atomic<std::uint64_t> generation_{0};  // written under library_mutex_, read lock-free

  // Guards remembered_, remembered_notice_ and remembered_save_blocked_; held through a save.
  mutable std::mutex remembered_mutex_;
  std::vector<RememberedLibrary> remembered_;
  std::optional<std::string> remembered_notice_;
  bool remembered_save_blocked_ = false;  // the damaged file stayed at its name: never saved over

  plan::PendingPlanSlot pending_plan_;
  // Written by emit_if_current too, which keeps the state itself unchanged; its lock is taken
  // after the library lock, never before.
  mutable SessionLog session_log_;
  CallLedger calls_;
  RecoveryNotices recovery_notices_;

  std::mutex scan_sequence_mutex_;  // guards scan_sequence_; taken before scan_cancel_->mutex
  std::uint64_t scan_sequence_ = 0;
  std::shared_ptr<ScanCancelSlot> scan_cancel_ = std::make_shared<ScanCancelSlot>();
  std::shared_ptr<PoolSizeSlot> pool_size_ = std::make_shared<PoolSizeSlot>();

  mutable std::mutex activity_mutex_;  // guards activities_
  mutable std::condition_variable activities_ended_;
  mutable std::uint64_t activities_ = 0;
};

}  // namespace quendry::commands
