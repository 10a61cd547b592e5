// encode_webp_lossy over libwebp's advanced API: the configuration is the library's default
// with only the quality, lossless off and alpha compression on, so that `cwebp -q <quality>`
// given the same pixels writes the same bytes.
#include "app/backends/thumbs/internal/webp_encode.h"

#include <webp/encode.h>

#include <climits>

namespace quendry::thumbs {
namespace {

// Owns what the encoder allocates, whichever way the encode ends.
struct EncodeState {
  WebPPicture picture;
  WebPMemoryWriter writer;
  EncodeState() {
    WebPPictureInit(&picture);
    WebPMemoryWriterInit(&writer);
  }
  ~EncodeState() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
  EncodeState(const EncodeState&) = delete;
  EncodeState& operator=(const EncodeState&) = delete;
};

}  // namespace

std::optional<std::vector<uint8_t>> encode_webp_lossy(const decode::RgbaImage& picture,
                                                      int quality) noexcept {
  if (picture.empty() || picture.width() > WEBP_MAX_DIMENSION ||
      picture.height() > WEBP_MAX_DIMENSION || picture.stride() > INT_MAX) {
    return std::nullopt;
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::nullopt;
  config.quality = static_cast<float>(quality);
  config.lossless = 0;
  config.alpha_compression = 1;
  if (!WebPValidateConfig(&config)) return std::nullopt;
  try {
    EncodeState s;
    s.picture.width = static_cast<int>(picture.width());
    s.picture.height = static_cast<int>(picture.height());
    if (!WebPPictureImportRGBA(&s.picture, picture.data(), static_cast<int>(picture.stride()))) {
      return std::nullopt;
    }
    s.picture.writer = WebPMemoryWrite;
    s.picture.custom_ptr = &s.writer;
    if (!WebPEncode(&config, &s.picture)) return std::nullopt;
    return std::vector<uint8_t>(s.writer.mem, s.writer.mem + s.writer.size);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace quendry::thumbs
