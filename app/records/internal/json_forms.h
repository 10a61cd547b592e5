// Small pieces the records' JSON forms share: how an absent optional value is written.
#pragma once

#include <optional>

#include "engine/platform/json_text.h"

namespace quendry {

// The value's JSON form, or null when it is absent.
template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

}  // namespace quendry
