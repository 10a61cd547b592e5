// Whether the program runs for WebKitWebDriver (--automation): only then do tests' seams read
// their variables.
#pragma once

namespace quendry::shell {

enum class AutomationMode { Off, On };

}  // namespace quendry::shell
