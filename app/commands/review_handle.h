// The shared handle through which the command layer holds a review back end.
#pragma once

#include <memory>

namespace quendry::backends {
class ReviewBackend;
}

namespace quendry::commands {

using ReviewHandle = std::shared_ptr<const backends::ReviewBackend>;

}  // namespace quendry::commands
