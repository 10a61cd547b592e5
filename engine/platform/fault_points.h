// Fault injection for tests: the three kinds the project has, and the hook for named points.
//
// - A failing system call: a sys::ScopedTable (engine/platform/syscalls.h) swaps entries of the
//   system-call table while it lives. Use it when the code under test must answer an errno
//   (ENOSPC from a write, EXDEV from a rename, a thread the system refuses to start).
// - An I/O fault inside SQLite: a sqlite::ScopedIoFault (engine/platform/sqlite_vfs.h) fails a
//   write or a sync of the matching database files; a sqlite::ScopedIoObserver sees (and may fail)
//   every write, truncation, sync and delete. Use them for a store's answer to a failing disk or a
//   power cut between two of SQLite's own writes.
// - A crash or a callback at a named point: a PointHook, below. Code whose steps must survive a
//   crash (the journal, the run lease, the removal runner, the trash call, the copy) calls its hook
//   with each point's name; the names live beside that code (mutate's crash_points.h, trash.h's
//   trash_point). Tests record the order of the points, or stop a child process at one and check
//   what a fresh process recovers. The application passes the empty hook.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quendry {

// Called with a point's name at each named step. The empty hook (the default) ignores every
// point; copies share one callable, so a hook that counts or records sees every call.
class PointHook {
 public:
  using Fn = std::function<void(std::string_view point)>;

  PointHook() = default;
  // Any callable taking the point's name; an empty std::function makes the empty hook.
  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, PointHook> &&
           std::is_invocable_v<std::decay_t<F>&, std::string_view>)
      PointHook(F&& f) {  // NOLINT(google-explicit-constructor): callers pass lambdas directly
    Fn fn(std::forward<F>(f));
    if (fn) fn_ = std::make_shared<const Fn>(std::move(fn));
  }

  void operator()(std::string_view point) const {
    if (fn_) (*fn_)(point);
  }

 private:
  std::shared_ptr<const Fn> fn_;
};

}  // namespace quendry
