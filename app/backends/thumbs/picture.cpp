// render_picture: prepare, reduce where the codec can, decode, area average, turn.
#include "app/backends/thumbs/picture.h"

#include <algorithm>
#include <cmath>

#include "engine/decode/codec.h"
#include "engine/decode/resize.h"

namespace quendry::thumbs {
namespace {

uint32_t scaled_side(uint32_t side, double factor) {
  return static_cast<uint32_t>(std::max(1L, std::lround(side * factor)));
}

std::optional<decode::RgbaImage> render_or_throw(std::span<const uint8_t> bytes, uint32_t box,
                                                 Reduction reduction) {
  auto prepared = decode::prepare_decode(bytes);
  if (!prepared.ok()) return std::nullopt;
  decode::PreparedDecode& p = prepared.value();
  const FittedSize fitted = fit_into_box(p.info.width, p.info.height, box);
  if (reduction == Reduction::Allow) decode::reduce_prepared(p, fitted.width, fitted.height);
  decode::RgbaImage full = decode::RgbaImage::allocate(p.output.width, p.output.height);
  if (full.empty()) return std::nullopt;
  if (!decode::decode_prepared(p, full).ok()) return std::nullopt;
  decode::RgbaImage small = decode::resize_area(full, fitted.width, fitted.height);
  if (small.empty()) return std::nullopt;
  full = {};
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
