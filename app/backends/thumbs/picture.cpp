// render_picture: decode (reduced where the codec can), area average, turn.
#include "app/backends/thumbs/picture.h"

#include <algorithm>
#include <cmath>

#include "engine/decode/decode.h"
#include "engine/decode/resize.h"

namespace quendry::thumbs {
namespace {

uint32_t scaled_side(uint32_t side, double factor) {
  return static_cast<uint32_t>(std::max(1L, std::lround(side * factor)));
}

std::optional<decode::RgbaImage> render_or_throw(std::span<const uint8_t> bytes, uint32_t box,
                                                 Reduction reduction) {
  FittedSize fitted;
  auto full = decode::decode_rgba_at_least(bytes, [&](decode::PixelSize size) {
    fitted = fit_into_box(size.width, size.height, box);
    return reduction == Reduction::Allow ? decode::PixelSize{fitted.width, fitted.height} : size;
  });
  if (!full.ok()) return std::nullopt;
  decode::RgbaImage small = decode::resize_area(*full, fitted.width, fitted.height);
  if (small.empty()) return std::nullopt;
  *full = decode::RgbaImage{};
  // Turned after fitting: the box is square, so a turned picture still fits it.
  decode::RgbaImage upright =
      decode::apply_orientation(small, decode::read_exif_orientation(bytes));
  if (upright.empty()) return std::nullopt;
  return upright;
}

}  // namespace

FittedSize fit_into_box(uint32_t width, uint32_t height, uint32_t box) {
  if (width == 0 || height == 0) return {};
  const double factor =
      std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  return {scaled_side(width, factor), scaled_side(height, factor)};
}

std::optional<decode::RgbaImage> render_picture(std::span<const uint8_t> bytes, uint32_t box,
                                                Reduction reduction) noexcept {
  try {
    return render_or_throw(bytes, box, reduction);
  } catch (...) {  // an allocation failure inside a library or a container: no picture
    return std::nullopt;
  }
}

}  // namespace quendry::thumbs
