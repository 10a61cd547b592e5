// 128-bit integers for exact intermediate time and size arithmetic.
#pragma once

namespace quendry::review {

// __extension__ keeps -Wpedantic quiet about the compiler's built-in 128-bit type.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

}  // namespace quendry::review
