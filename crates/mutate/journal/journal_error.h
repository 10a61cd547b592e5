// JournalError: the one error of every journal operation, with its fixed display texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "crates/mutate/journal/journal_states.h"
#include "crates/mutate/journal/sqlite_db.h"
#include "crates/platform/os_error.h"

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
    SqliteFailure error;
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

  JournalErrorKind kind() const { return static_cast<JournalErrorKind>(value.index()); }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  // The display text.
  std::string text() const;

  Variant value;
};

// Shorthand for the most common wrapping.
inline JournalError journal_sqlite(SqliteFailure f) {
  return JournalError::Sqlite{std::move(f)};
}

}  // namespace quendry::mutate
