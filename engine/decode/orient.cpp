// EXIF orientation as a pixel transform over RGBA images of any size.
#include <cstring>

#include "engine/decode/decode.h"

namespace quendry::decode {

RgbaImage apply_orientation(const RgbaImage& image, uint8_t orientation) {
  const uint32_t w = image.width(), h = image.height();
  const bool swap = orientation >= 5 && orientation <= 8;
  RgbaImage out = RgbaImage::allocate(swap ? h : w, swap ? w : h);
  if (out.empty() || image.empty()) return out;
  if (orientation < 2 || orientation > 8) {
    std::memcpy(out.data(), image.data(), image.size_bytes());
    return out;
  }
  const uint32_t ow = out.width(), oh = out.height();
  const uint8_t* src = image.data();
  uint8_t* dst = out.data();
  // For each output pixel (ox, oy), the stored pixel it shows.
  for (uint32_t oy = 0; oy < oh; ++oy) {
    for (uint32_t ox = 0; ox < ow; ++ox) {
      uint32_t sx = 0, sy = 0;
      switch (orientation) {
        case 2:
          sx = w - 1 - ox, sy = oy;
          break;  // mirror left-right
        case 3:
          sx = w - 1 - ox, sy = h - 1 - oy;
          break;  // 180
        case 4:
          sx = ox, sy = h - 1 - oy;
          break;  // mirror top-bottom
        case 5:
          sx = oy, sy = ox;
          break;  // 90 cw, then mirror left-right
        case 6:
          sx = oy, sy = h - 1 - ox;
          break;  // 90 cw
        case 7:
          sx = w - 1 - oy, sy = h - 1 - ox;
          break;  // 90 cw, then mirror top-bottom
        default:
          sx = w - 1 - oy, sy = ox;
          break;  // 8: 270 cw
      }
      std::memcpy(dst + (size_t{oy} * ow + ox) * 4, src + (size_t{sy} * w + sx) * 4, 4);
    }
  }
  return out;
}

}  // namespace quendry::decode
