// The one way to stop on a broken invariant: a message on standard error, then abort, in every
// build (release builds included, unlike assert).
#pragma once

#include <string_view>

namespace quendry {

// Prints "fatal: <message>" and aborts. For states the code has ruled out, never for bad input
// or a failing system call: those are errors returned as values.
[[noreturn]] void fatal(std::string_view message);

}  // namespace quendry
