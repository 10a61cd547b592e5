// JSON writing through one non-throwing helper.
#include "engine/platform/json_text.h"

namespace quendry {
namespace {

// Shared by both JSON flavours, since sorted and insertion-ordered objects are dumped the same
// way.
template <class J>
std::string dump(const J& value, JsonStyle style) {
  // An indent of -1 puts everything on one line; false keeps non-ASCII characters as UTF-8 rather
  // than escapes.
  return value.dump(style == JsonStyle::Pretty ? 2 : -1, ' ', false,
                    nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::string json_dump(const Json& value, JsonStyle style) {
  return dump(value, style);
}
std::string json_dump(const OrderedJson& value, JsonStyle style) {
  return dump(value, style);
}

}  // namespace quendry
