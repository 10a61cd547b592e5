// CommandError: the one error value of every command, a tagged union of its kinds.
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

// Every kind of CommandError, in kind order, with its fields in declaration order:
// KIND(Name, FIELD(type, name) ...). This list is the only place a kind is named: the kind
// records, CommandErrorKind, the variant, the kind names and the JSON writer are all made from it.
// A kind's name and field names are what the page reads. Six kinds carry only ids (the page words
// them itself): GroupNotFound, ItemNotFound, PinnedSurvivor, RoleDuplicate, RoleNotFound,
// ProtectedMember.
#define QUENDRY_COMMAND_ERROR_KINDS(KIND, FIELD)                                                 \
  KIND(NotImplemented, FIELD(std::string, command) FIELD(std::string, message))                  \
  KIND(LeaveOneViolation, FIELD(std::uint64_t, group_id) FIELD(std::string, message))            \
  KIND(GroupNotFound, FIELD(std::uint64_t, group_id))                                            \
  KIND(ItemNotFound, FIELD(std::uint64_t, group_id) FIELD(std::uint64_t, item_id))               \
  KIND(NoActiveReview, FIELD(std::string, message))                                              \
  KIND(NoLibrarySelected, FIELD(std::string, message))                                           \
  KIND(ScanFailed, FIELD(std::string, message))                                                  \
  KIND(NotPromotable, FIELD(std::uint64_t, group_id) FIELD(std::string, message))                \
  KIND(PlanRefused, FIELD(std::string, message))                                                 \
  KIND(NothingExecutable, FIELD(std::string, message) FIELD(SkipLedgerDto, ledger))              \
  KIND(ExecutionFailed, FIELD(std::string, message))                                             \
  /* paths: the unresolved paths, in byte order */                                               \
  KIND(RecoveryRequired, FIELD(std::uint64_t, indeterminate) FIELD(std::string, message)         \
                             FIELD(std::vector<std::string>, paths))                             \
  KIND(StaleUndo,                                                                                \
       FIELD(std::uint64_t, group_id) FIELD(std::uint64_t, item_id) FIELD(std::string, message)) \
  KIND(GroupDismissed, FIELD(std::uint64_t, group_id) FIELD(std::string, message))               \
  KIND(PinnedSurvivor, FIELD(std::uint64_t, group_id) FIELD(std::uint64_t, item_id))             \
  KIND(RoleOutsideLibrary, FIELD(std::string, message))                                          \
  KIND(RoleNotADirectory, FIELD(std::string, message))                                           \
  KIND(RoleDuplicate, FIELD(std::uint64_t, existing_role_id))                                    \
  KIND(RoleNotFound, FIELD(std::uint64_t, role_id))                                              \
  KIND(ProtectedMember, FIELD(std::uint64_t, group_id) FIELD(std::uint64_t, item_id))            \
  KIND(UndoEmpty, FIELD(std::string, message))                                                   \
  KIND(SeriesLeaveOneViolation,                                                                  \
       FIELD(std::uint64_t, group_id) FIELD(std::uint64_t, item_id) FIELD(std::string, message)) \
  KIND(SeriesNotFound, FIELD(std::string, series_key) FIELD(std::string, message))               \
  KIND(SeriesStateRefused, FIELD(std::string, series_key) FIELD(std::string, message))

// For the uses of the list that need only the kinds' names.
#define QUENDRY_COMMAND_ERROR_NO_FIELDS(type, name)

// One record per kind.
namespace command_error {

#define QUENDRY_COMMAND_ERROR_FIELD(type, name) type name{};
// clang-format off
#define QUENDRY_COMMAND_ERROR_RECORD(Kind, fields) \
  struct Kind {                                    \
    fields                                         \
    bool operator==(const Kind&) const = default;  \
  };
// clang-format on
QUENDRY_COMMAND_ERROR_KINDS(QUENDRY_COMMAND_ERROR_RECORD, QUENDRY_COMMAND_ERROR_FIELD)
#undef QUENDRY_COMMAND_ERROR_RECORD
#undef QUENDRY_COMMAND_ERROR_FIELD

}  // namespace command_error

// The kinds in list order; the numbering matches CommandError::Variant's alternatives.
enum class CommandErrorKind : std::uint8_t {
#define QUENDRY_COMMAND_ERROR_ENUMERATOR(Kind, fields) Kind,
  QUENDRY_COMMAND_ERROR_KINDS(QUENDRY_COMMAND_ERROR_ENUMERATOR, QUENDRY_COMMAND_ERROR_NO_FIELDS)
#undef QUENDRY_COMMAND_ERROR_ENUMERATOR
};

// The kind's name as the page reads it in "kind".
std::string_view command_error_kind_name(CommandErrorKind kind);

namespace command_error_detail {

// std::variant of the kinds after the first type: the list writes ", Kind" for each kind.
template <class Ignored, class... Kinds>
struct VariantOfRest {
  using type = std::variant<Kinds...>;
};

}  // namespace command_error_detail

class CommandError {
 public:
#define QUENDRY_COMMAND_ERROR_ALTERNATIVE(Kind, fields) , command_error::Kind
  using Variant = command_error_detail::VariantOfRest<void QUENDRY_COMMAND_ERROR_KINDS(
      QUENDRY_COMMAND_ERROR_ALTERNATIVE, QUENDRY_COMMAND_ERROR_NO_FIELDS)>::type;
#undef QUENDRY_COMMAND_ERROR_ALTERNATIVE

  // Implicit from any kind record, so `return err(command_error::GroupNotFound{7});` reads well.
  template <class K, class = std::enable_if_t<std::is_constructible_v<Variant, K&&> &&
                                              !std::is_same_v<std::decay_t<K>, CommandError>>>
  CommandError(K&& kind_record) : value_(std::forward<K>(kind_record)) {}

  CommandErrorKind kind() const {
    return static_cast<CommandErrorKind>(value_.index());
  }
  std::string_view kind_name() const {
    return command_error_kind_name(kind());
  }

  // The kind's sentence, or nullptr for the six id-only kinds.
  const std::string* message() const;

  const Variant& variant() const {
    return value_;
  }
  template <class K>
  const K* get_if() const {
    return std::get_if<K>(&value_);
  }

  bool operator==(const CommandError&) const = default;

 private:
  Variant value_;
};

// kind() is the variant index: each kind names the alternative at its position.
#define QUENDRY_COMMAND_ERROR_CHECK(Kind, fields) \
  static_assert(                                  \
      kind_names_alternative<CommandError::Variant, CommandErrorKind::Kind, command_error::Kind>);
QUENDRY_COMMAND_ERROR_KINDS(QUENDRY_COMMAND_ERROR_CHECK, QUENDRY_COMMAND_ERROR_NO_FIELDS)
#undef QUENDRY_COMMAND_ERROR_CHECK

template <class T>
using CommandResult = Result<T, CommandError>;

}  // namespace quendry
