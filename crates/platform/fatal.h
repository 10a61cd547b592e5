// The one way to stop on a broken invariant: a message on standard error, then abort, in every
// build (release builds included, unlike assert).
#pragma once

#include <string_view>

namespace quendry {

// Prints "fatal: <message> (<file>:<line>)" and aborts. For states the code has ruled out, never
// for bad input or a failing system call: those are errors returned as values. (The place comes
// from the compiler's builtins: clang 14, which builds the fuzzers, has no std::source_location.)
[[noreturn]] void fatal(std::string_view message, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE());

}  // namespace quendry
