// Unpacking and looking up the embedded page.
#include "app/shell/page_assets.h"

#include <brotli/decode.h>

#include <fmt/format.h>

namespace quendry::shell {

// Each asset is decompressed into a string sized to its recorded plain size. A decode failure, or
// a decoded length other than plain_size, ends the whole unpack with an error naming that asset,
// so a success holds every asset in input order.
Result<PageAssets, std::string> PageAssets::unpack(std::span<const CompressedAsset> packed) {
  PageAssets out;
  out.assets_.reserve(packed.size());
  for (const auto& asset : packed) {
    std::string body(asset.plain_size, '\0');
    std::size_t size = body.size();
    const auto status = BrotliDecoderDecompress(asset.size, asset.bytes, &size,
                                                reinterpret_cast<std::uint8_t*>(body.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) {
      return err(fmt::format("the page asset {} is damaged", asset.path));
    }
    out.assets_.push_back(PageAsset{asset.path, asset.mime, std::move(body)});
  }
  return out;
}

// Linear scan for an exact path match; if two assets share a path, the first one unpacked wins.
// The pointer is only good while assets_ stays unchanged.
const PageAsset* PageAssets::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

}  // namespace quendry::shell
