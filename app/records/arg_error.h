// ArgError: why a command argument could not be decoded.
#pragma once

#include <string>

#include "engine/platform/result.h"

namespace quendry {

// A refused argument. Not a CommandError: the shell reports it as plain text naming the command
// and the key, and the command's body never runs.
struct ArgError {
  std::string message;
  bool operator==(const ArgError&) const = default;
};

template <class T>
using ArgResult = Result<T, ArgError>;

}  // namespace quendry
