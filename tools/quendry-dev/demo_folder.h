// The demonstration folder: a few generated photos in every format, with near-duplicates.
#pragma once

#include <string>

namespace quendry::dev {

// Writes the photos into `dir` (created when missing); returns the number written, or -1 with
// `error` set.
int make_demo_folder(const std::string& dir, std::string& error);

}  // namespace quendry::dev
