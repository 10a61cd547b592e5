// `quendry-dev cmd --fill-after-trash VOLUME`: a disk that fills while a removal run is under way.
// Once the home trash holds more entries than when the tool started (a photo reached it), the
// next database write on VOLUME finds VOLUME filled to its last block, as it would had another
// program filled it at that moment. VOLUME must be a mount of its own (a small tmpfs or loop
// volume mounted for the purpose): a folder of a larger volume is refused, never filled. For
// recording what the command layer answers then; the program never does this.
#pragma once

#include <memory>
#include <string>

#include "engine/platform/result.h"

namespace quendry::dev {

class FillAfterTrash {
 public:
  // Watches the writes from now until the answer is destroyed; why not, when VOLUME is not a
  // mount of its own.
  static Result<std::unique_ptr<FillAfterTrash>, std::string> start(const std::string& volume);
  virtual ~FillAfterTrash() = default;
};

}  // namespace quendry::dev
