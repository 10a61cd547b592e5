// AppState: the state operations other parts call, each lock held only for a copy or a swap.
#include "app/commands/app_state.h"

#include <utility>

#include "app/commands/internal/remembered_libraries.h"
#include "engine/platform/folders.h"
#include "engine/platform/path_components.h"

namespace quendry::commands {
namespace {

// Asks make_folders for mode 0700, owner-only on POSIX, and turns its error into plain text so
// that open can return it as a string.
Result<void, std::string> create_folder_with_parents(const std::string& path) {
  auto made = make_folders(path, 0700);
  if (!made) return err(made.error().text());
  return {};
}

}  // namespace

// The derived paths read the members data_dir_ and settings_dir_, not the parameters, which have
// already been moved from. This works only because both members are declared before the three
// derived ones.
AppState::AppState(std::string settings_dir, std::string data_dir)
    : settings_dir_(std::move(settings_dir)),
      data_dir_(std::move(data_dir)),
      thumbs_dir_(join_path(data_dir_, "thumbs")),
      previews_dir_(join_path(data_dir_, "previews")),
      remembered_path_(join_path(settings_dir_, kRememberedFileName)) {}

Result<std::unique_ptr<AppState>, std::string> AppState::open(std::string settings_dir,
                                                              std::string data_dir) {
  // Both folders are made before any state exists. A failure returns at once, so no remembered
  // list is read for a folder that could not be made.
  QUENDRY_TRY(create_folder_with_parents(settings_dir));
  QUENDRY_TRY(create_folder_with_parents(data_dir));
  // Plain new is used because the constructor is private, and make_unique could not reach it.
  std::unique_ptr<AppState> state(new AppState(std::move(settings_dir), std::move(data_dir)));
  // The three remembered fields are filled without remembered_mutex_. No other thread can hold the
  // object before open returns it.
  RememberedLoad loaded = load_remembered_libraries(state->remembered_path_);
  state->remembered_ = std::move(loaded.libraries);
  state->remembered_notice_ = std::move(loaded.notice);
  state->remembered_save_blocked_ = loaded.save_blocked;
  return state;
}

Result<ReviewHandle, CommandError> AppState::current_review() const {
  ReviewHandle review;
  {
    // Only the handle is copied under the lock. The empty check and the error are made after the
    // lock is released.
    std::lock_guard lock(library_mutex_);
    review = review_;
  }
  if (!review)
    return err(CommandError{command_error::NoActiveReview{std::string(kNoActiveReview)}});
  return review;
}

void AppState::with_current_review(const std::function<void(const ReviewHandle&)>& fn) const {
  std::lock_guard lock(library_mutex_);
  // `fn` runs with library_mutex_ held. Since std::mutex is not recursive, `fn` must not call any
  // AppState method that takes the library lock.
  fn(review_);
}

std::optional<std::string> AppState::selected_root() const {
  std::lock_guard lock(library_mutex_);
  return selected_root_;
}

void AppState::set_library(std::string root) {
  // The pending plan has its own lock, so it is cleared before the library lock is taken, never
  // inside it.
  pending_plan_.clear();
  ReviewHandle released;
  {
    std::lock_guard lock(library_mutex_);
    selected_root_ = std::move(root);
    // The old review is swapped out into `released`, so it is destroyed when the function returns,
    // outside the library lock.
    released.swap(review_);
    // The generation rises under the same lock as the root and review change. A later store_review
    // or emit_if_current carrying the old number is then refused.
    generation_.fetch_add(1);
  }
  // A running real scan works for the library just left: stop it. Its events no longer pass
  // the gate, so it ends unseen.
  CancelToken running;
  {
    // Only the token is copied under the slot's mutex. request_cancel then runs with no AppState
    // lock held.
    std::lock_guard lock(scan_cancel_->mutex);
    running = scan_cancel_->token;
  }
  if (running) request_cancel(running);
}

bool AppState::store_review(std::uint64_t generation, ReviewHandle review) {
  std::lock_guard lock(library_mutex_);
  if (generation_.load() != generation) return false;  // `review` is released after the lock
  review_.swap(review);
  return true;
}

bool AppState::emit_if_current(std::uint64_t generation, EventSink& sink, std::string_view name,
                               const std::string& payload) const {
  {
    std::lock_guard lock(library_mutex_);
    // Both the check and the emit happen under the lock. A set_library that is racing can
    // therefore land only wholly before or wholly after this event.
    if (generation_.load() != generation) return false;
    sink.emit(name, payload);
    session_log_.event_sent(generation, name, payload);
  }
  // settle runs outside the library lock, so a slow sink does not hold up library changes or other
  // senders.
  sink.settle();
  return true;
}

bool AppState::holds_review(std::uint64_t generation, const backends::ReviewBackend* review) const {
  std::lock_guard lock(library_mutex_);
  // The review_ test matters when `review` is null. An empty slot then answers false rather than
  // matching null with null.
  return generation_.load() == generation && review_ && review_.get() == review;
}

bool AppState::emit_if_review_current(std::uint64_t generation,
                                      const backends::ReviewBackend* review, EventSink& sink,
                                      std::string_view name, const std::string& payload) const {
  {
    std::lock_guard lock(library_mutex_);
    // The same three tests as holds_review are made inline. Calling holds_review here would try to
    // take library_mutex_ a second time.
    if (generation_.load() != generation || !review_ || review_.get() != review) return false;
    sink.emit(name, payload);
  }
  sink.settle();
  return true;
}

std::vector<RememberedLibrary> AppState::remembered_libraries() const {
  // A copy is returned, so the caller never reads the list while remember_library changes it.
  std::lock_guard lock(remembered_mutex_);
  return remembered_;
}

void AppState::remember_library(const std::string& root, std::int64_t now) {
  {
    std::lock_guard lock(remembered_mutex_);
    // The name is qualified to reach the free function. Unqualified lookup inside this member
    // would find AppState::remember_library itself.
    commands::remember_library(remembered_, root, now);
  }
  // The save runs after the inner lock is released, because save_remembered_libraries takes
  // remembered_mutex_ itself.
  save_remembered_libraries();
}

void AppState::save_remembered_libraries() {
  std::lock_guard lock(remembered_mutex_);
  // The save's result is discarded, which is why saving failures stay silent.
  if (remembered_save_blocked_) return;
  (void)save_remembered_libraries_file(remembered_path_, remembered_);
}

std::optional<std::string> AppState::take_remembered_notice() {
  std::lock_guard lock(remembered_mutex_);
  // exchange empties the notice, so a second call answers nullopt.
  return std::exchange(remembered_notice_, std::nullopt);
}

std::uint64_t AppState::begin_real_scan(CancelToken token) {
  // The sequence lock is taken before the cancel slot's lock, in the stated order. Example: scans
  // 1 and 2 begin; scan 1 then ends with clear_cancel_token(1), finds the sequence at 2, and
  // leaves scan 2's token in place.
  std::lock_guard sequence(scan_sequence_mutex_);
  const std::uint64_t number = ++scan_sequence_;
  std::lock_guard cancel(scan_cancel_->mutex);
  scan_cancel_->token = std::move(token);
  return number;
}

void AppState::clear_cancel_token(std::uint64_t number) {
  // Declared before both locks, `released` is destroyed after they are released, so the old token
  // is dropped outside them.
  CancelToken released;
  std::lock_guard sequence(scan_sequence_mutex_);
  if (scan_sequence_ != number) return;
  std::lock_guard cancel(scan_cancel_->mutex);
  released.swap(scan_cancel_->token);
}

AppState::ActivityToken::ActivityToken(const AppState& state) : state_(state) {
  std::lock_guard lock(state_.activity_mutex_);
  ++state_.activities_;
}

AppState::ActivityToken::~ActivityToken() {
  std::lock_guard lock(state_.activity_mutex_);
  // Only the step from 1 to 0 wakes waiters. Nested tokens notify once, when the last one ends.
  if (--state_.activities_ == 0) state_.activities_ended_.notify_all();
}

std::uint64_t AppState::background_activities() const {
  std::lock_guard lock(activity_mutex_);
  return activities_;
}

bool AppState::wait_no_background(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(activity_mutex_);
  // The predicate returns true at once when nothing runs, and it absorbs spurious wakeups.
  return activities_ended_.wait_for(lock, timeout, [&] { return activities_ == 0; });
}

}  // namespace quendry::commands
