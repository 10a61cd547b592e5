// One HTTPS download into memory: HTTPS only (redirects too, at most 3), certificates checked,
// a size cap enforced while the bytes arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/platform/result.h"

namespace quendry::shell {

struct FetchOptions {
  std::size_t max_bytes = 0;
  std::string ca_file;  // empty: the system's certificate store
  // Called as bytes arrive: the size of this chunk and the announced total, when known.
  std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)> on_chunk;
};

Result<std::string, std::string> https_get(const std::string& url, const FetchOptions& options);

}  // namespace quendry::shell
