// Reading the fields of the JSON the developer tool takes on standard input without letting the
// JSON library throw: a field of the wrong type (null included) is an error that names it, never
// an uncaught exception that aborts the tool.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/platform/json_text.h"
#include "engine/platform/result.h"

namespace quendry::dev {

// `"key" of where is not what`.
inline std::string wrong_field(std::string_view key, std::string_view where,
                               std::string_view what) {
  std::string text = "\"" + std::string(key) + "\"";
  if (!where.empty()) text += " of " + std::string(where);
  return text + " is not " + std::string(what);
}

// A field that may be left out: its value, `fallback` when the object has no such key, or an
// error naming the key and `where` when the value is of another type. Integers must be whole
// numbers that fit; a fraction is never rounded into a size or a time. T is std::string, bool,
// std::uint64_t, std::int64_t, or Json for an array.
template <typename T>
Result<T, std::string> optional_field(const Json& object, std::string_view key, T fallback,
                                      std::string_view where) {
  if (!object.is_object()) return err(std::string(where) + " is not an object");
  const auto it = object.find(std::string(key));
  if (it == object.end()) return fallback;
  const Json& v = *it;
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_string()) return v.get<std::string>();
    return err(wrong_field(key, where, "a string"));
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.is_boolean()) return v.get<bool>();
    return err(wrong_field(key, where, "true or false"));
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
      return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return err(wrong_field(key, where, "a whole number of 0 or more"));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      return v.get<std::int64_t>();
    }
    return err(wrong_field(key, where, "a whole number"));
  } else {
    static_assert(std::is_same_v<T, Json>, "a string, a flag, an integer or an array");
    if (v.is_array()) return v;
    return err(wrong_field(key, where, "an array"));
  }
}

}  // namespace quendry::dev
