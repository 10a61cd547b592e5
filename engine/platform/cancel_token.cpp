// CancelToken: one shared atomic flag.
#include "engine/platform/cancel_token.h"

namespace quendry {

CancelToken new_cancel_token() {
  return std::make_shared<std::atomic<bool>>(false);
}

void request_cancel(const CancelToken& token) {
  token->exchange(true);
}

bool cancel_requested(const CancelToken& token) {
  return token && token->load();
}

}  // namespace quendry
