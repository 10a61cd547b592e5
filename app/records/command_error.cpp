// Kind names and the message accessor of CommandError.
#include "app/records/command_error.h"

#include <array>

namespace quendry {
namespace {

// Each KIND in the list expands to its name as a string literal followed by a comma, so the array
// holds one name per kind in list order.
#define QUENDRY_COMMAND_ERROR_NAME(Kind, fields) #Kind,
constexpr auto kKindNames = std::to_array<std::string_view>(
    {QUENDRY_COMMAND_ERROR_KINDS(QUENDRY_COMMAND_ERROR_NAME, QUENDRY_COMMAND_ERROR_NO_FIELDS)});
#undef QUENDRY_COMMAND_ERROR_NAME
// command_error_kind_name indexes this array by the kind's number, which is the variant index; the
// assert keeps that index in range for every kind.
static_assert(kKindNames.size() == std::variant_size_v<CommandError::Variant>);

template <class K>
concept HasMessage = requires(const K& k) {
  k.message;
};

}  // namespace

std::string_view command_error_kind_name(CommandErrorKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

const std::string* CommandError::message() const {
  return std::visit(
      [](const auto& k) -> const std::string* {
        if constexpr (HasMessage<std::decay_t<decltype(k)>>) {
          return &k.message;
        } else {
          return nullptr;
        }
      },
      value_);
}

}  // namespace quendry
