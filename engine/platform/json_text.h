// The one way the program writes JSON text: never throws on invalid UTF-8 (such bytes become
// U+FFFD), compact by default, two-space indentation for the stores and reports.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quendry {

using Json = nlohmann::json;                 // keys sorted by byte order
using OrderedJson = nlohmann::ordered_json;  // keys in insertion (declaration) order

enum class JsonStyle { Compact, Pretty };

std::string json_dump(const Json& value, JsonStyle style = JsonStyle::Compact);
std::string json_dump(const OrderedJson& value, JsonStyle style = JsonStyle::Compact);

}  // namespace quendry
