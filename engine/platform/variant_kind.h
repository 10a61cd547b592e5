// Ties an error's kind enum to its variant: kind() is the variant's index, so every enumerator
// must name the alternative at its own position and the two lists must be equally long.
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace quendry {

template <class Variant, auto Kind, class Alternative>
inline constexpr bool kind_names_alternative =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(Kind), Variant>,
                   Alternative>;

template <class Variant, auto LastKind>
inline constexpr bool kind_count_matches =
    static_cast<std::size_t>(LastKind) + 1 == std::variant_size_v<Variant>;

}  // namespace quendry
