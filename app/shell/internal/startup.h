// Turns the process into the desktop application; never returns.
#pragma once

namespace quendry::shell {

// Exit codes: 0 once the window is closed, 1 when the display cannot be opened or the settings
// folder cannot be set up, 101 when the configuration cannot be built.
[[noreturn]] void run(int argc, char** argv);

// Shows `message` in a blocking message box titled with the product name, then exits with 1.
[[noreturn]] void fail_settings_folder(const char* message);

}  // namespace quendry::shell
