// The display texts of MutateError.
#include "engine/mutate/mutate_error.h"

#include <fmt/format.h>

#include "engine/mutate/internal/mutate_error_texts.h"
#include "engine/platform/overloaded.h"

namespace quendry::mutate {
namespace {

// The disk-full wording appears only when a private folder was named, which happens while taking
// the run lease. Otherwise the OS error text stands alone, e.g. folder "" or any kind other than
// NoSpace.
std::string io_cause(const MutateError::Io& v) {
  if (v.folder.empty() || v.error.kind() != OsErrorKind::NoSpace) return v.error.text();
  return fmt::format(texts::kPrivateDiskFull, v.folder, v.error.text());
}

// The journal's error, and when it stopped a run, what the run had moved by then: the person
// must learn from the error itself that photos are already in the trash.
std::string journal_display(const MutateError::Journal& v) {
  // No count means the error did not stop a removal run part way, so only the journal error's text
  // is shown.
  if (!v.trashed_before_stop) return v.error.text();
  const uint64_t n = *v.trashed_before_stop;
  // A count of 0, 1 or more picks one of three texts. Only the last takes the number, e.g. n=5
  // formats the error text and 5.
  if (n == 0) return fmt::format(texts::kStoppedBeforeAnyMoved, v.error.text());
  if (n == 1) return fmt::format(texts::kStoppedAfterOneMoved, v.error.text());
  return fmt::format(texts::kStoppedAfterSomeMoved, v.error.text(), n);
}

}  // namespace

std::string mutate_error_display(const MutateError& e) {
  using M = MutateError;
  // Overloaded has one lambda per alternative. A new alternative without a lambda leaves
  // std::visit with no callable for it, so the build fails.
  return std::visit(
      Overloaded{
          [](const M::Journal& v) { return journal_display(v); },
          [](const M::Io& v) { return fmt::format("io: {}", io_cause(v)); },
          [](const M::UnsafePlan& v) { return fmt::format("refusing unsafe plan: {}", v.message); },
          [](const M::LeaseEntryReplaced& v) {
            return fmt::format(
                "process {} holds this journal's lease on lock entry {}, but the entry now at "
                "that path is {} — it was replaced after the lease was taken. Refusing: "
                "locking the replacement would run concurrently with a live holder.",
                v.holder_pid, v.holder_entry, v.now);
          },
          [](const M::UntrustedLockDir& v) {
            return fmt::format(
                "refusing to use {} for lock files: {}. A lock in a directory someone else can "
                "write is not a lock.",
                v.path, v.reason);
          },
          [](const M::LockEntryUnstable& v) {
            return fmt::format(
                "the lock entry {} was replaced repeatedly; refusing to run without a lock that "
                "provably guards it",
                v.path);
          },
          [](const M::LeaseHeld& v) {
            return fmt::format(
                "another mutation run holds the lease on {}; refusing to run concurrently (two "
                "runs can trash each other's survivors)",
                v.path);
          },
      },
      e.value);
}

std::string MutateError::text() const {
  // text() delegates to mutate_error_display, so both give the same string for each variant.
  return mutate_error_display(*this);
}

}  // namespace quendry::mutate
