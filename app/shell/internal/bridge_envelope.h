// The JSON text every bridge call is answered with: {"t":"ok","v":…}, {"t":"bin","b64":…} or
// {"t":"err","e":…}, where an error is the command layer's error object or a plain string. The
// answer of an asynchronous call also names the call: {…,"call":N}.
#pragma once

#include <string>
#include <string_view>

#include "app/shell/internal/command_port.h"

namespace quendry::shell {

std::string envelope_of(const Answer& answer);
// A refusal of the shell's own, as plain text.
std::string error_envelope(std::string_view text);
// The shell's answer for a name that is not a command.
std::string not_found_text(std::string_view name);

}  // namespace quendry::shell
