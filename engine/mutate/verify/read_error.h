// Why a file's bytes could not be read: the system's error, or a refusal the system has no code
// for (a FIFO or a link where a photo should be).
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/platform/os_error.h"

namespace quendry::mutate {

struct ReadError {
  OsError os;
  std::string refusal;  // when set, our own text in place of the system's

  static ReadError system(OsError e) { return ReadError{e, {}}; }
  // "it is a FIFO, not a regular file" and the like, from a stat's file type bits.
  static ReadError not_regular(mode_t mode);
  // The last path component is a symbolic link and the caller asked not to follow it.
  static ReadError link_not_followed();

  std::string text() const { return refusal.empty() ? os.text() : refusal; }
  bool operator==(const ReadError&) const = default;
};

}  // namespace quendry::mutate
