// The page's assets, stored in the program brotli-compressed and unpacked once at start.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/result.h"

namespace quendry::shell {

struct CompressedAsset {
  const char* path;  // "/index.html", "/app.css", "/app.js", "/bench.js"
  const char* mime;
  const unsigned char* bytes;
  std::size_t size;
  std::size_t plain_size;
};

// Written at build time from the page's build output.
std::span<const CompressedAsset> compressed_page_assets();

struct PageAsset {
  std::string path;
  std::string mime;
  std::string body;
};

class PageAssets {
 public:
  // Unpacks every asset; an error names the asset that would not unpack.
  static Result<PageAssets, std::string> unpack(std::span<const CompressedAsset> packed);

  // The asset served at `path` (the request's path, query excluded), or nullptr.
  const PageAsset* find(std::string_view path) const;
  const std::vector<PageAsset>& all() const { return assets_; }

 private:
  std::vector<PageAsset> assets_;
};

}  // namespace quendry::shell
