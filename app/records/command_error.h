// CommandError: the one error value of every command, a tagged union of 24 kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/records/plan_records.h"
#include "engine/platform/result.h"
#include "engine/platform/variant_kind.h"

namespace quendry {

// One record per kind, fields in declaration order. Six kinds carry only ids (the page words
// them itself): GroupNotFound, ItemNotFound, PinnedSurvivor, RoleDuplicate, RoleNotFound,
// ProtectedMember.
namespace command_error {

struct NotImplemented {
  std::string command;
  std::string message;
  bool operator==(const NotImplemented&) const = default;
};
struct LeaveOneViolation {
  std::uint64_t group_id = 0;
  std::string message;
  bool operator==(const LeaveOneViolation&) const = default;
};
struct GroupNotFound {
  std::uint64_t group_id = 0;
  bool operator==(const GroupNotFound&) const = default;
};
struct ItemNotFound {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  bool operator==(const ItemNotFound&) const = default;
};
struct NoActiveReview {
  std::string message;
  bool operator==(const NoActiveReview&) const = default;
};
struct NoLibrarySelected {
  std::string message;
  bool operator==(const NoLibrarySelected&) const = default;
};
struct ScanFailed {
  std::string message;
  bool operator==(const ScanFailed&) const = default;
};
struct NotPromotable {
  std::uint64_t group_id = 0;
  std::string message;
  bool operator==(const NotPromotable&) const = default;
};
struct PlanRefused {
  std::string message;
  bool operator==(const PlanRefused&) const = default;
};
struct NothingExecutable {
  std::string message;
  SkipLedgerDto ledger;
  bool operator==(const NothingExecutable&) const = default;
};
struct ExecutionFailed {
  std::string message;
  bool operator==(const ExecutionFailed&) const = default;
};
struct RecoveryRequired {
  std::uint64_t indeterminate = 0;
  std::string message;
  std::vector<std::string> paths;  // the unresolved paths, in byte order
  bool operator==(const RecoveryRequired&) const = default;
};
struct StaleUndo {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  std::string message;
  bool operator==(const StaleUndo&) const = default;
};
struct GroupDismissed {
  std::uint64_t group_id = 0;
  std::string message;
  bool operator==(const GroupDismissed&) const = default;
};
struct PinnedSurvivor {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  bool operator==(const PinnedSurvivor&) const = default;
};
struct RoleOutsideLibrary {
  std::string message;
  bool operator==(const RoleOutsideLibrary&) const = default;
};
struct RoleNotADirectory {
  std::string message;
  bool operator==(const RoleNotADirectory&) const = default;
};
struct RoleDuplicate {
  std::uint64_t existing_role_id = 0;
  bool operator==(const RoleDuplicate&) const = default;
};
struct RoleNotFound {
  std::uint64_t role_id = 0;
  bool operator==(const RoleNotFound&) const = default;
};
struct ProtectedMember {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  bool operator==(const ProtectedMember&) const = default;
};
struct UndoEmpty {
  std::string message;
  bool operator==(const UndoEmpty&) const = default;
};
struct SeriesLeaveOneViolation {
  std::uint64_t group_id = 0;
  std::uint64_t item_id = 0;
  std::string message;
  bool operator==(const SeriesLeaveOneViolation&) const = default;
};
struct SeriesNotFound {
  std::string series_key;
  std::string message;
  bool operator==(const SeriesNotFound&) const = default;
};
struct SeriesStateRefused {
  std::string series_key;
  std::string message;
  bool operator==(const SeriesStateRefused&) const = default;
};

}  // namespace command_error

// The kinds in declaration order; the numbering matches CommandError::Variant's alternatives.
enum class CommandErrorKind : std::uint8_t {
  NotImplemented,
  LeaveOneViolation,
  GroupNotFound,
  ItemNotFound,
  NoActiveReview,
  NoLibrarySelected,
  ScanFailed,
  NotPromotable,
  PlanRefused,
  NothingExecutable,
  ExecutionFailed,
  RecoveryRequired,
  StaleUndo,
  GroupDismissed,
  PinnedSurvivor,
  RoleOutsideLibrary,
  RoleNotADirectory,
  RoleDuplicate,
  RoleNotFound,
  ProtectedMember,
  UndoEmpty,
  SeriesLeaveOneViolation,
  SeriesNotFound,
  SeriesStateRefused,
};

// The kind's name as the page reads it in "kind".
std::string_view command_error_kind_name(CommandErrorKind kind);

class CommandError {
 public:
  using Variant = std::variant<
      command_error::NotImplemented, command_error::LeaveOneViolation, command_error::GroupNotFound,
      command_error::ItemNotFound, command_error::NoActiveReview, command_error::NoLibrarySelected,
      command_error::ScanFailed, command_error::NotPromotable, command_error::PlanRefused,
      command_error::NothingExecutable, command_error::ExecutionFailed,
      command_error::RecoveryRequired, command_error::StaleUndo, command_error::GroupDismissed,
      command_error::PinnedSurvivor, command_error::RoleOutsideLibrary,
      command_error::RoleNotADirectory, command_error::RoleDuplicate, command_error::RoleNotFound,
      command_error::ProtectedMember, command_error::UndoEmpty,
      command_error::SeriesLeaveOneViolation, command_error::SeriesNotFound,
      command_error::SeriesStateRefused>;

  // Implicit from any kind record, so `return err(command_error::GroupNotFound{7});` reads well.
  template <class K, class = std::enable_if_t<std::is_constructible_v<Variant, K&&> &&
                                              !std::is_same_v<std::decay_t<K>, CommandError>>>
  CommandError(K&& kind_record) : value_(std::forward<K>(kind_record)) {}

  CommandErrorKind kind() const { return static_cast<CommandErrorKind>(value_.index()); }
  std::string_view kind_name() const { return command_error_kind_name(kind()); }

  // The kind's sentence, or nullptr for the six id-only kinds.
  const std::string* message() const;

  const Variant& variant() const { return value_; }
  template <class K>
  const K* get_if() const {
    return std::get_if<K>(&value_);
  }

  bool operator==(const CommandError&) const = default;

 private:
  Variant value_;
};

// kind() is the variant index: each kind names the alternative at its position.
static_assert(kind_count_matches<CommandError::Variant, CommandErrorKind::SeriesStateRefused>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::NotImplemented,
                                     command_error::NotImplemented>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::LeaveOneViolation,
                                     command_error::LeaveOneViolation>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::GroupNotFound,
                                     command_error::GroupNotFound>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::ItemNotFound,
                                     command_error::ItemNotFound>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::NoActiveReview,
                                     command_error::NoActiveReview>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::NoLibrarySelected,
                                     command_error::NoLibrarySelected>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::ScanFailed,
                                     command_error::ScanFailed>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::NotPromotable,
                                     command_error::NotPromotable>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::PlanRefused,
                                     command_error::PlanRefused>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::NothingExecutable,
                                     command_error::NothingExecutable>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::ExecutionFailed,
                                     command_error::ExecutionFailed>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::RecoveryRequired,
                                     command_error::RecoveryRequired>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::StaleUndo,
                                     command_error::StaleUndo>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::GroupDismissed,
                                     command_error::GroupDismissed>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::PinnedSurvivor,
                                     command_error::PinnedSurvivor>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::RoleOutsideLibrary,
                                     command_error::RoleOutsideLibrary>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::RoleNotADirectory,
                                     command_error::RoleNotADirectory>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::RoleDuplicate,
                                     command_error::RoleDuplicate>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::RoleNotFound,
                                     command_error::RoleNotFound>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::ProtectedMember,
                                     command_error::ProtectedMember>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::UndoEmpty,
                                     command_error::UndoEmpty>);
static_assert(
    kind_names_alternative<CommandError::Variant, CommandErrorKind::SeriesLeaveOneViolation,
                           command_error::SeriesLeaveOneViolation>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::SeriesNotFound,
                                     command_error::SeriesNotFound>);
static_assert(kind_names_alternative<CommandError::Variant, CommandErrorKind::SeriesStateRefused,
                                     command_error::SeriesStateRefused>);

template <class T>
using CommandResult = Result<T, CommandError>;

}  // namespace quendry
