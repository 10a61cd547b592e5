// The one way to stop on a broken invariant: a message on standard error, then abort, in every
// build (release builds included, unlike assert).
#pragma once

#include <source_location>
#include <string_view>

namespace quendry {

// Prints "fatal: <message> (<file>:<line>)" and aborts. For states the code has ruled out, never
// for bad input or a failing system call: those are errors returned as values.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace quendry
