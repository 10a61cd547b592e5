// MutateError: the error of the private folder, the run lease, the removal runner and the copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/mutate/journal/journal_error.h"
#include "engine/platform/os_error.h"
#include "engine/platform/variant_kind.h"

namespace quendry::mutate {

enum class MutateErrorKind {
  Journal,
  Io,
  UnsafePlan,
  LeaseEntryReplaced,
  UntrustedLockDir,
  LockEntryUnstable,
  LeaseHeld,
};

struct MutateError {
  struct Journal {
    JournalError error;
    // Set when the error stopped a removal run part way: the photos it had moved to the trash.
    std::optional<uint64_t> trashed_before_stop{};
  };
  struct Io {
    OsError error;
    // The private folder that was being made or written, when the failure was taking the run
    // lease: before any photo is touched. "" anywhere else.
    std::string folder = {};
  };
  struct UnsafePlan {
    std::string message;
  };
  struct LeaseEntryReplaced {
    std::string holder_entry;
    std::string now;
    uint32_t holder_pid = 0;
  };
  struct UntrustedLockDir {
    std::string path;
    std::string reason;
  };
  struct LockEntryUnstable {
    std::string path;
  };
  struct LeaseHeld {
    std::string path;
  };

  using Variant = std::variant<Journal, Io, UnsafePlan, LeaseEntryReplaced, UntrustedLockDir,
                               LockEntryUnstable, LeaseHeld>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
  MutateError(T&& alternative) : value(std::forward<T>(alternative)) {}
  // A journal failure travels as the Journal variant.
  MutateError(JournalError e) : value(Journal{std::move(e)}) {}

  MutateErrorKind kind() const { return static_cast<MutateErrorKind>(value.index()); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  std::string text() const;

  Variant value;
};

// kind() is the variant index: each kind names the alternative at its position.
static_assert(kind_count_matches<MutateError::Variant, MutateErrorKind::LeaseHeld>);
static_assert(
    kind_names_alternative<MutateError::Variant, MutateErrorKind::Journal, MutateError::Journal>);
static_assert(kind_names_alternative<MutateError::Variant, MutateErrorKind::Io, MutateError::Io>);
static_assert(kind_names_alternative<MutateError::Variant, MutateErrorKind::UnsafePlan,
                                     MutateError::UnsafePlan>);
static_assert(kind_names_alternative<MutateError::Variant, MutateErrorKind::LeaseEntryReplaced,
                                     MutateError::LeaseEntryReplaced>);
static_assert(kind_names_alternative<MutateError::Variant, MutateErrorKind::UntrustedLockDir,
                                     MutateError::UntrustedLockDir>);
static_assert(kind_names_alternative<MutateError::Variant, MutateErrorKind::LockEntryUnstable,
                                     MutateError::LockEntryUnstable>);
static_assert(kind_names_alternative<MutateError::Variant, MutateErrorKind::LeaseHeld,
                                     MutateError::LeaseHeld>);

// The display text of every variant.
std::string mutate_error_display(const MutateError& e);

}  // namespace quendry::mutate
