// The format table and the one public decode path: sniff, read the header, check the limit,
// allocate, decode, convert from the embedded profile.
#include "engine/decode/internal/codec.h"

#include <array>
#include <cstring>
#include <new>

#include "engine/decode/exif.h"
#include "engine/decode/resize.h"

namespace quendry::decode {
namespace {

constexpr std::array<Format, 6> kFormats{{
    {"jpeg", sniff_jpeg, make_jpeg_codec},
    {"png", sniff_png, make_png_codec},
    {"gif", sniff_gif, make_gif_codec},
    {"webp", sniff_webp, make_webp_codec},
    {"bmp", sniff_bmp, make_bmp_codec},
    {"tiff", sniff_tiff, make_tiff_codec},
}};

bool starts_with(std::span<const uint8_t> b, const char* sig, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
}

}  // namespace

RgbaImage RgbaImage::allocate(uint32_t width, uint32_t height) {
  RgbaImage img;
  img.width_ = width;
  img.height_ = height;
  img.pixels_.reset(new (std::nothrow) uint8_t[size_t{width} * height * 4]);
  return img;
}

bool sniff_jpeg(std::span<const uint8_t> b) {
  return starts_with(b, "\xFF\xD8\xFF", 3);
}
bool sniff_png(std::span<const uint8_t> b) {
  return starts_with(b, "\x89PNG\r\n\x1A\n", 8);
}
bool sniff_gif(std::span<const uint8_t> b) {
  return starts_with(b, "GIF87a", 6) || starts_with(b, "GIF89a", 6);
}
bool sniff_webp(std::span<const uint8_t> b) {
  return b.size() >= 12 && starts_with(b, "RIFF", 4) && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}
bool sniff_bmp(std::span<const uint8_t> b) {
  return starts_with(b, "BM", 2);
}
bool sniff_tiff(std::span<const uint8_t> b) {
  return starts_with(b, "II*\0", 4) || starts_with(b, "MM\0*", 4) ||  // classic
         starts_with(b, "II+\0", 4) || starts_with(b, "MM\0+", 4);    // BigTIFF
}

std::span<const Format> formats() {
  return kFormats;
}

const Format* find_format(std::string_view name) {
  for (const auto& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

Result<PreparedDecode, DecodeFailure> prepare_decode_with(const Format& format,
                                                          std::span<const uint8_t> bytes) {
  PreparedDecode p;
  p.codec = format.make(bytes);
  if (!p.codec) return err(DecodeFailure{"out of memory creating the decoder"});
  QUENDRY_TRY_ASSIGN(p.info, p.codec->read_info());
  if (p.info.width == 0 || p.info.height == 0) {
    return err(DecodeFailure{"image has zero width or height"});
  }
  // Checked in 64 bits before any pixel buffer exists: a header may claim anything. The same
  // check holds whether or not the caller then streams the rows, so the outcome never depends
  // on which entry point decodes the file.
  // The pixel count of two 32-bit sides always fits in 64 bits; four bytes per pixel need not
  // (2^31 x 2^31 x 4 wraps to 0), so the count is checked before it is multiplied.
  const uint64_t pixels = uint64_t{p.info.width} * p.info.height;
  const uint64_t rgba_bytes = pixels * 4;
  // The resize to the canonical size holds weights in proportion to the sides: a 2^27 x 1
  // image would need 1 GiB of them.
  const uint64_t resize_bytes =
      TentResizer::scratch_bytes(p.info.width, p.info.height, kCanonicalSide, kCanonicalSide);
  if (pixels > kDecodeLimitBytes / 4 || p.info.scratch_bytes > kDecodeLimitBytes - rgba_bytes ||
      resize_bytes > kDecodeLimitBytes - rgba_bytes - p.info.scratch_bytes) {
    return err(DecodeFailure{"image of " + std::to_string(p.info.width) + " x " +
                             std::to_string(p.info.height) +
                             " pixels exceeds the decode memory limit of 512 MiB"});
  }
  p.icc = p.codec->icc_profile();
  p.output = {p.info.width, p.info.height};
  return p;
}

Result<PreparedDecode, DecodeFailure> prepare_decode(std::span<const uint8_t> bytes) {
  for (const auto& f : kFormats) {
    if (f.sniff(bytes)) return prepare_decode_with(f, bytes);
  }
  return err(DecodeFailure{bytes.empty() ? "the image is empty (0 bytes)"
                                         : "the image format could not be determined"});
}

Result<PixelSize, DecodeFailure> read_dimensions(std::span<const uint8_t> bytes) {
  for (const Format& f : kFormats) {
    if (!f.sniff(bytes)) continue;
    std::unique_ptr<Codec> codec = f.make(bytes);
    if (!codec) return err(DecodeFailure{"out of memory creating the decoder"});
    QUENDRY_TRY_ASSIGN(const ImageInfo info, codec->read_info());
    return PixelSize{info.width, info.height};
  }
  return err(DecodeFailure{bytes.empty() ? "the image is empty (0 bytes)"
                                         : "the image format could not be determined"});
}

Result<RgbaImage, DecodeFailure> decode_rgba_at_least(
    std::span<const uint8_t> bytes, const std::function<PixelSize(PixelSize full)>& at_least) {
  QUENDRY_TRY_ASSIGN(PreparedDecode p, prepare_decode(bytes));
  const PixelSize least = at_least({p.info.width, p.info.height});
  reduce_prepared(p, least.width, least.height);
  RgbaImage image = RgbaImage::allocate(p.output.width, p.output.height);
  if (image.empty()) return err(DecodeFailure{"out of memory for the pixel buffer"});
  QUENDRY_TRY(decode_prepared(p, image));
  return image;
}

PixelSize Codec::reduce_to_at_least(uint32_t, uint32_t) {
  return {};
}

void reduce_prepared(PreparedDecode& p, uint32_t min_width, uint32_t min_height) {
  const PixelSize reduced = p.codec->reduce_to_at_least(min_width, min_height);
  if (reduced.width != 0 && reduced.height != 0) p.output = reduced;
}

Result<void, DecodeFailure> decode_prepared(PreparedDecode& p, RgbaImage& image) {
  if (image.empty() || image.width() != p.output.width || image.height() != p.output.height) {
    return err(DecodeFailure{"the pixel buffer does not have the decode's size"});
  }
  QUENDRY_TRY(p.codec->decode(image.data()));
  p.codec.reset();  // release the decoder's own buffers before the colour work
  return {};
}

namespace {

Result<FullImage, DecodeFailure> finish_full(Result<PreparedDecode, DecodeFailure> prepared,
                                             std::span<const uint8_t> bytes) {
  if (!prepared) return err(std::move(prepared).error());
  PreparedDecode& p = prepared.value();
  FullImage out;
  out.image = RgbaImage::allocate(p.info.width, p.info.height);
  if (out.image.empty()) return err(DecodeFailure{"out of memory for the pixel buffer"});
  QUENDRY_TRY(decode_prepared(p, out.image));
  out.has_alpha = p.info.has_alpha;
  if (!p.icc.empty()) out.icc_converted = icc_to_srgb(p.icc, out.image.bytes());
  out.orientation = read_exif_orientation(bytes);
  return out;
}

}  // namespace

Result<FullImage, DecodeFailure> decode_full_with(const Format& format,
                                                  std::span<const uint8_t> bytes) {
  return finish_full(prepare_decode_with(format, bytes), bytes);
}

Result<FullImage, DecodeFailure> decode_full_rgba(std::span<const uint8_t> bytes) {
  return finish_full(prepare_decode(bytes), bytes);
}

}  // namespace quendry::decode
