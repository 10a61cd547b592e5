// Reading a posted bridge message. The arguments keep the page's key order: they are written out
// again, not re-sorted, so that the command layer reads what the page sent.
#include "app/shell/internal/bridge_message.h"

#include "engine/platform/json_text.h"

namespace quendry::shell {

Result<BridgeMessage, std::string> read_bridge_message(std::string_view body) {
  const OrderedJson message = OrderedJson::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return err(std::string("a bridge message is an object {cmd, args}"));
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return err(std::string("a bridge message names its command in \"cmd\""));
  }
  BridgeMessage out{cmd->get<std::string>(), "{}"};
  const auto args = message.find("args");
  if (args != message.end() && !args->is_null()) out.args_json = json_dump(*args);
  return out;
}

}  // namespace quendry::shell
