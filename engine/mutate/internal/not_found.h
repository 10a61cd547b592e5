// Internal to the mutate modules: how a path call says the file is not there.
#pragma once

#include <cerrno>

namespace quendry::mutate::detail {

// Whether a call on a path failed because the path, or a folder on its way, does not exist.
inline bool is_not_found(int code) {
  return code == ENOENT || code == ENOTDIR;
}

}  // namespace quendry::mutate::detail
