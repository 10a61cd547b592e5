// What the page posts to the bridge: the JSON text {"cmd": <name>, "args": <object>}, read into the
// command's name and its argument text.
#pragma once

#include <string>
#include <string_view>

#include "engine/platform/result.h"

namespace quendry::shell {

struct BridgeMessage {
  std::string name;
  std::string args_json;  // compact JSON, "{}" when the page sent no arguments
};

// The message in a posted body, or the plain text that refuses it.
Result<BridgeMessage, std::string> read_bridge_message(std::string_view body);

}  // namespace quendry::shell
