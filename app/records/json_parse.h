// Parsing the page's JSON text into a value the argument readers can judge.
#pragma once

#include <string_view>

#include "app/records/arg_error.h"
#include "engine/platform/json_text.h"

namespace quendry {

// Parses one JSON text without throwing. Objects keep every member in the order written,
// repeated names included, so that the readers can refuse a duplicate key (a plain parse would
// silently keep one of them). Look members up with find_member, never with operator[].
// Nesting deeper than 256 levels is refused.
ArgResult<OrderedJson> parse_json_text(std::string_view text);

// The first member named `key` of an object, or nullptr (also when `value` is not an object).
const OrderedJson* find_member(const OrderedJson& value, std::string_view key);

}  // namespace quendry
