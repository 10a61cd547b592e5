// The review model's name for the platform's lower-case hex text.
#pragma once

#include "engine/platform/hex.h"

namespace quendry::review {

using quendry::hex_lower;

}  // namespace quendry::review
