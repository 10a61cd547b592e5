// Where the per-user private state folder lives: $XDG_STATE_HOME when absolute, else
// $HOME/.local/state.
#pragma once

#include <optional>
#include <string>

namespace quendry {

// Nothing when the environment names no usable (absolute) folder.
std::optional<std::string> private_state_root();

}  // namespace quendry
