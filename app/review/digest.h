// The review model's name for the platform's SHA-256.
#pragma once

#include "engine/platform/sha256.h"

namespace quendry::review {

using quendry::sha256;

}  // namespace quendry::review
