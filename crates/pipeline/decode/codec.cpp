// The format table and the one public decode path: sniff, read the header, check the limit,
// allocate, decode, convert from the embedded profile.
#include "crates/pipeline/decode/codec.h"

#include <array>
#include <cstring>
#include <new>

#include "crates/pipeline/decode/exif.h"

namespace quendry::decode {
namespace {

// decode_full_rgba takes the first entry whose sniff matches. None of these six signatures matches
// another's, so the order settles nothing yet; it matters once a new format's signature overlaps
// an old one.
constexpr std::array<Format, 6> kFormats{{
    {"jpeg", sniff_jpeg, make_jpeg_codec},
    {"png", sniff_png, make_png_codec},
    {"gif", sniff_gif, make_gif_codec},
    {"webp", sniff_webp, make_webp_codec},
    {"bmp", sniff_bmp, make_bmp_codec},
    {"tiff", sniff_tiff, make_tiff_codec},
}};

// The length is passed explicitly because some signatures contain NUL bytes ("II*\0"), which would
// cut a C-string length short.
bool starts_with(std::span<const uint8_t> b, const char* sig, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), sig, n) == 0;
}

}  // namespace

// With std::nothrow, a failed allocation leaves the buffer null instead of throwing.
// decode_full_with tests the result with empty() before decoding into it.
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
  // "RIFF" at offset 0 and "WEBP" at offset 8. Bytes 4 to 7, the RIFF size, are not checked. The
  // size check guards the read at offset 8.
  return b.size() >= 12 && starts_with(b, "RIFF", 4) && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}
bool sniff_bmp(std::span<const uint8_t> b) {
  return starts_with(b, "BM", 2);
}
bool sniff_tiff(std::span<const uint8_t> b) {
  // "II" means little-endian and "MM" big-endian; each is followed by 42 ('*') or 43 ('+') in that
  // byte order.
  return starts_with(b, "II*\0", 4) || starts_with(b, "MM\0*", 4) ||  // classic
         starts_with(b, "II+\0", 4) || starts_with(b, "MM\0+", 4);    // BigTIFF
}

std::span<const Format> formats() {
  return kFormats;
}

// An exact, case-sensitive name match over the table; an unknown name gives nullptr.
const Format* find_format(std::string_view name) {
  for (const auto& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

Result<FullImage, DecodeFailure> decode_full_with(const Format& format,
                                                  std::span<const uint8_t> bytes) {
  std::unique_ptr<Codec> codec = format.make(bytes);
  if (!codec) return err(DecodeFailure{"out of memory creating the decoder"});
  QUENDRY_TRY_ASSIGN(ImageInfo info, codec->read_info());
  // Rejected before the size product, so a zero dimension never reaches allocation.
  if (info.width == 0 || info.height == 0) {
    return err(DecodeFailure{"image has zero width or height"});
  }
  // Checked in 64 bits before any pixel buffer exists: a header may claim anything.
  const uint64_t rgba_bytes = uint64_t{info.width} * info.height * 4;
  // The scratch test subtracts rather than adds, so a huge scratch_bytes cannot wrap the sum. The
  // subtraction cannot underflow because the first test has already held rgba_bytes to the limit.
  if (rgba_bytes > kDecodeLimitBytes || info.scratch_bytes > kDecodeLimitBytes - rgba_bytes) {
    return err(DecodeFailure{"image of " + std::to_string(info.width) + " x " +
                             std::to_string(info.height) +
                             " pixels exceeds the decode memory limit of 512 MiB"});
  }
  // Fetched before the codec is reset below, since the profile comes from the codec.
  std::vector<uint8_t> icc = codec->icc_profile();
  FullImage out;
  out.image = RgbaImage::allocate(info.width, info.height);
  if (out.image.empty()) return err(DecodeFailure{"out of memory for the pixel buffer"});
  QUENDRY_TRY(codec->decode(out.image.data()));
  codec.reset();  // release the decoder's own buffers before the colour work
  out.has_alpha = info.has_alpha;
  // If the conversion fails, icc_to_srgb leaves the pixels exactly as decoded.
  if (!icc.empty()) out.icc_converted = icc_to_srgb(icc, out.image.bytes());
  // Read from the raw bytes, independently of the codec, which has already been released.
  out.orientation = read_exif_orientation(bytes);
  return out;
}

Result<FullImage, DecodeFailure> decode_full_rgba(std::span<const uint8_t> bytes) {
  for (const auto& f : kFormats) {
    if (f.sniff(bytes)) return decode_full_with(f, bytes);
  }
  // Every sniff checks the length first, so empty input matches nothing and gets its own message
  // here.
  return err(DecodeFailure{bytes.empty() ? "the image is empty (0 bytes)"
                                         : "the image format could not be determined"});
}

}  // namespace quendry::decode
