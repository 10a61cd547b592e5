// A 128-bit signed integer for exact intermediate time and size arithmetic.
#pragma once

namespace quendry::review {

// __extension__ keeps -Wpedantic quiet about the compiler's built-in 128-bit type.
__extension__ typedef __int128 Int128;

}  // namespace quendry::review
