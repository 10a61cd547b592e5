// JournalError: the one error of every journal operation, with its fixed display texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "engine/mutate/journal/journal_states.h"
#include "engine/platform/os_error.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/variant_kind.h"

namespace quendry::mutate {

// Variant order is part of the contract: kind() numbers them in this order.
enum class JournalErrorKind {
  Sqlite,
  Io,
  SchemaVersion,
  NotInitialised,
  IsACopy,
  NotAJournal,
  NoPhysicalStamp,
  IdentityUndeterminable,
  PathReplaced,
  CheckpointIncomplete,
  NoLease,
  TransitionRefused,
};

struct JournalError {
  struct Sqlite {
    sqlite::Failure error;
  };
  struct Io {
    OsError error;
  };
  struct SchemaVersion {
    int64_t found = -1;  // -1 when the stored text is not a number
    int64_t expected = 2;
  };
  struct NotInitialised {};
  struct IsACopy {
    std::string created_as;
    std::string now;
  };
  struct NotAJournal {};
  struct NoPhysicalStamp {};
  struct IdentityUndeterminable {};
  struct PathReplaced {
    std::string admitted;
    std::string opened;
  };
  struct CheckpointIncomplete {
    int64_t busy = 0;
    int64_t log = 0;
  };
  struct NoLease {};
  struct TransitionRefused {
    JournalItemState to = JournalItemState::Planned;
    int64_t matched = 0;
    std::string group_id;
    std::string path;
  };

  using Variant = std::variant<Sqlite, Io, SchemaVersion, NotInitialised, IsACopy, NotAJournal,
                               NoPhysicalStamp, IdentityUndeterminable, PathReplaced,
                               CheckpointIncomplete, NoLease, TransitionRefused>;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Variant, T&&>>>
  JournalError(T&& alternative) : value(std::forward<T>(alternative)) {}
  // An SQLite failure travels as the Sqlite variant, so a journal operation can QUENDRY_TRY an
  // SQLite call directly.
  JournalError(sqlite::Failure f) : value(Sqlite{std::move(f)}) {}

  JournalErrorKind kind() const { return static_cast<JournalErrorKind>(value.index()); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  // Whether the failure was the disk holding the journals folder having no room left.
  bool disk_full() const;
  // The display text.
  std::string text() const;

  Variant value;
};

// kind() is the variant index: each kind names the alternative at its position.
static_assert(kind_count_matches<JournalError::Variant, JournalErrorKind::TransitionRefused>);
static_assert(
    kind_names_alternative<JournalError::Variant, JournalErrorKind::Sqlite, JournalError::Sqlite>);
static_assert(
    kind_names_alternative<JournalError::Variant, JournalErrorKind::Io, JournalError::Io>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::SchemaVersion,
                                     JournalError::SchemaVersion>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::NotInitialised,
                                     JournalError::NotInitialised>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::IsACopy,
                                     JournalError::IsACopy>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::NotAJournal,
                                     JournalError::NotAJournal>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::NoPhysicalStamp,
                                     JournalError::NoPhysicalStamp>);
static_assert(
    kind_names_alternative<JournalError::Variant, JournalErrorKind::IdentityUndeterminable,
                           JournalError::IdentityUndeterminable>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::PathReplaced,
                                     JournalError::PathReplaced>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::CheckpointIncomplete,
                                     JournalError::CheckpointIncomplete>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::NoLease,
                                     JournalError::NoLease>);
static_assert(kind_names_alternative<JournalError::Variant, JournalErrorKind::TransitionRefused,
                                     JournalError::TransitionRefused>);

}  // namespace quendry::mutate
