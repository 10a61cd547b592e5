// The canonical result of one photo as the developer tool prints it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/platform/json_text.h"

namespace quendry::dev {

// {"rgba_sha256", "icc_converted", "orientation", "featureless", "rotations": [...]} or
// {"error": <the decode failure text>}; `ok` tells which.
OrderedJson canon_json(std::span<const uint8_t> file_bytes, bool& ok);

// The whole file, or an error text.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

}  // namespace quendry::dev
