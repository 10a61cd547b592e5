// The mutate layer's names for the platform's SHA-256 and hex text (lock and journal file names).
#pragma once

#include "engine/platform/hex.h"
#include "engine/platform/sha256.h"

namespace quendry::mutate {

using quendry::hex_lower;
using quendry::sha256_hex;

}  // namespace quendry::mutate
