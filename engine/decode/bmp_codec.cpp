// Our bounded BMP decoder: OS/2 core and Windows INFO/V4/V5 headers, 1/2/4/8-bit palettes,
// 16/24/32-bit pixels with default or explicit bit fields, RLE8 and RLE4. Every read is checked
// against the file; pixel data that ends early is an error, never a silently grey image.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

uint32_t le16(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t le32(const uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
}

struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;  // mask >> shift
  uint8_t get(uint32_t v, uint8_t absent) const {
    if (mask == 0) return absent;
    const uint64_t x = (v & mask) >> shift;
    return static_cast<uint8_t>((x * 255 + max / 2) / max);
  }
  static Channel of(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask != 0) {
      c.shift = static_cast<uint32_t>(std::countr_zero(mask));
      c.max = mask >> c.shift;
    }
    return c;
  }
};

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  bool top_down = false;
  uint32_t bpp = 0;
  uint32_t compression = kRgb;
  uint64_t data_offset = 0;
  uint64_t palette_offset = 0;
  uint32_t palette_entry = 4;  // bytes per palette entry (3 for OS/2 core headers)
  uint32_t colors_used = 0;
  Channel r, g, b, a;
};

class BmpCodec final : public Codec {
 public:
  explicit BmpCodec(std::span<const uint8_t> bytes) : f_(bytes) {}

  Result<ImageInfo, DecodeFailure> read_info() override {
    QUENDRY_TRY(parse_header());
    ImageInfo info;
    info.width = h_.width;
    info.height = h_.height;
    info.has_alpha = h_.a.mask != 0;
    return info;
  }

  std::vector<uint8_t> icc_profile() override { return {}; }

  Result<void, DecodeFailure> decode(uint8_t* rgba) override {
    out_ = rgba;
    if (h_.bpp <= 8) load_palette();
    if (h_.compression == kRle8 || h_.compression == kRle4) return decode_rle();
    QUENDRY_TRY(decode_uncompressed());
    if (h_.a.mask != 0) opaque_if_alpha_unused();
    return {};
  }

 private:
  static Err<DecodeFailure> fail(const char* text) { return err(DecodeFailure{text}); }

  Result<void, DecodeFailure> parse_header() {
    if (f_.size() < 18) return fail("BMP: file header truncated");
    h_.data_offset = le32(&f_[10]);
    const uint32_t hsize = le32(&f_[14]);
    if (hsize < 12 || hsize > f_.size() - 14) return fail("BMP: info header truncated");
    const uint8_t* p = &f_[14];
    int64_t width = 0, height = 0;
    if (hsize == 12) {  // OS/2 core: 16-bit unsigned dimensions, 3-byte palette entries
      width = le16(p + 4);
      height = le16(p + 6);
      h_.bpp = le16(p + 10);
      h_.palette_entry = 3;
    } else {
      if (hsize < 16) return fail("BMP: unknown info header");
      width = static_cast<int32_t>(le32(p + 4));
      height = static_cast<int32_t>(le32(p + 8));
      h_.bpp = le16(p + 14);
      if (hsize >= 20) h_.compression = le32(p + 16);
      if (hsize >= 36) h_.colors_used = le32(p + 32);
    }
    if (width <= 0 || height == 0) return fail("BMP: invalid dimensions");
    h_.top_down = height < 0;
    h_.width = static_cast<uint32_t>(width);
    h_.height = static_cast<uint32_t>(height < 0 ? -height : height);
    h_.palette_offset = 14 + uint64_t{hsize};
    QUENDRY_TRY(parse_layout(p, hsize));
    if (h_.data_offset > f_.size()) return fail("BMP: pixel data offset beyond the file");
    // Uncompressed pixel data has a known size: a file too short for it is refused before the
    // pixel buffer is allocated.
    if (h_.compression != kRle8 && h_.compression != kRle4) {
      const uint64_t row_bytes = (uint64_t{h_.width} * h_.bpp + 7) / 8;
      const uint64_t stride = (uint64_t{h_.width} * h_.bpp + 31) / 32 * 4;
      const uint64_t available = f_.size() - h_.data_offset;
      if (stride != 0 && (h_.height - 1) > (available - std::min(available, row_bytes)) / stride) {
        return fail("BMP: pixel data truncated");
      }
      if (row_bytes > available) return fail("BMP: pixel data truncated");
    }
    return {};
  }

  Result<void, DecodeFailure> parse_layout(const uint8_t* p, uint32_t hsize) {
    switch (h_.compression) {
      case kRgb:
        if (h_.bpp != 1 && h_.bpp != 2 && h_.bpp != 4 && h_.bpp != 8 && h_.bpp != 16 &&
            h_.bpp != 24 && h_.bpp != 32) {
          return fail("BMP: unsupported bit depth");
        }
        if (h_.bpp == 16) set_masks(0x7C00, 0x03E0, 0x001F, 0);
        if (h_.bpp == 24 || h_.bpp == 32) set_masks(0xFF0000, 0x00FF00, 0x0000FF, 0);
        return {};
      case kRle8:
      case kRle4:
        if (h_.bpp != (h_.compression == kRle8 ? 8u : 4u))
          return fail("BMP: RLE bit depth mismatch");
        if (h_.top_down) return fail("BMP: top-down RLE image");
        return {};
      case kBitfields:
      case kAlphaBitfields: {
        if (h_.bpp != 16 && h_.bpp != 32) return fail("BMP: bit fields need 16 or 32 bits");
        // Masks sit in the V2+ header, or right after a 40-byte header.
        const uint32_t count = h_.compression == kAlphaBitfields || hsize >= 56 ? 4 : 3;
        const uint8_t* m = p + 40;
        if (hsize < 40 + count * 4) {
          if (hsize != 40 || f_.size() - 54 < count * 4)
            return fail("BMP: bit field masks truncated");
          h_.palette_offset += count * 4;
          m = &f_[54];
        }
        set_masks(le32(m), le32(m + 4), le32(m + 8), count == 4 ? le32(m + 12) : 0);
        return {};
      }
      default:
        return fail("BMP: unsupported compression");
    }
  }

  void set_masks(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    h_.r = Channel::of(r), h_.g = Channel::of(g), h_.b = Channel::of(b), h_.a = Channel::of(a);
  }

  // Entries beyond the file or beyond 256 are absent; indices that reach them read black.
  void load_palette() {
    uint64_t n =
        h_.colors_used == 0 || h_.colors_used > (1u << h_.bpp) ? (1u << h_.bpp) : h_.colors_used;
    palette_.fill({0, 0, 0, 255});
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t at = h_.palette_offset + i * h_.palette_entry;
      if (at + 3 > f_.size()) break;
      palette_[i] = {f_[at + 2], f_[at + 1], f_[at], 255};
    }
  }

  uint8_t* row_out(uint32_t y) {
    const uint32_t stored = h_.top_down ? y : h_.height - 1 - y;  // y counts stored rows
    return out_ + size_t{stored} * h_.width * 4;
  }

  Result<void, DecodeFailure> decode_uncompressed() {
    const uint64_t row_bytes = (uint64_t{h_.width} * h_.bpp + 7) / 8;
    const uint64_t stride = (uint64_t{h_.width} * h_.bpp + 31) / 32 * 4;
    // The last row may lack its padding; everything else must be there.
    const uint64_t need = stride * (h_.height - 1) + row_bytes;
    if (h_.data_offset > f_.size() || need > f_.size() - h_.data_offset) {
      return fail("BMP: pixel data truncated");
    }
    for (uint32_t y = 0; y < h_.height; ++y) {
      const uint8_t* in = &f_[h_.data_offset + y * stride];
      uint8_t* out = row_out(y);
      if (h_.bpp <= 8) {
        const uint32_t per_byte = 8 / h_.bpp, mask = (1u << h_.bpp) - 1;
        for (uint32_t x = 0; x < h_.width; ++x) {
          const uint32_t shift = 8 - h_.bpp * (x % per_byte + 1);
          std::memcpy(out + x * size_t{4},
                      palette_[(uint32_t{in[x / per_byte]} >> shift) & mask].data(), 4);
        }
      } else if (h_.bpp == 24) {
        for (uint32_t x = 0; x < h_.width; ++x, in += 3, out += 4) {
          out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        }
      } else {
        const uint32_t step = h_.bpp / 8;
        for (uint32_t x = 0; x < h_.width; ++x, in += step, out += 4) {
          const uint32_t v = step == 2 ? le16(in) : le32(in);
          out[0] = h_.r.get(v, 0), out[1] = h_.g.get(v, 0), out[2] = h_.b.get(v, 0);
          out[3] = h_.a.get(v, 255);
        }
      }
    }
    return {};
  }

  // Many writers declare an alpha mask and leave it zero; an image with every alpha 0 is
  // meant to be opaque, not invisible.
  void opaque_if_alpha_unused() {
    const size_t n = size_t{h_.width} * h_.height * 4;
    for (size_t i = 3; i < n; i += 4) {
      if (out_[i] != 0) return;
    }
    for (size_t i = 3; i < n; i += 4) out_[i] = 255;
  }

  void put(uint32_t x, uint32_t y, uint8_t index) {
    if (x < h_.width && y < h_.height)
      std::memcpy(row_out(y) + x * size_t{4}, palette_[index].data(), 4);
  }

  // Pixels that the RLE stream skips (deltas, early line ends) stay black.
  Result<void, DecodeFailure> decode_rle() {
    const size_t n = size_t{h_.width} * h_.height;
    for (size_t i = 0; i < n; ++i) std::memcpy(out_ + i * 4, palette_black_, 4);
    const bool four = h_.compression == kRle4;
    size_t pos = static_cast<size_t>(h_.data_offset);
    uint32_t x = 0, y = 0;
    while (y < h_.height) {
      if (f_.size() - pos < 2) return fail("BMP: RLE data truncated");
      const uint32_t count = f_[pos], value = f_[pos + 1];
      pos += 2;
      if (count > 0) {  // a run of `count` pixels
        for (uint32_t i = 0; i < count; ++i, ++x) {
          put(x, y, static_cast<uint8_t>(four ? (i % 2 ? value & 15 : value >> 4) : value));
        }
      } else if (value == 0) {  // end of line
        x = 0, ++y;
      } else if (value == 1) {  // end of bitmap
        return {};
      } else if (value == 2) {  // delta
        if (f_.size() - pos < 2) return fail("BMP: RLE data truncated");
        x += f_[pos], y += f_[pos + 1];
        pos += 2;
      } else {  // `value` literal pixels, padded to a 16-bit boundary
        const size_t bytes = four ? (value + 1) / 2 : value;
        const size_t padded = bytes + (bytes & 1);
        if (f_.size() - pos < padded) return fail("BMP: RLE data truncated");
        for (uint32_t i = 0; i < value; ++i, ++x) {
          const uint8_t b = f_[pos + (four ? i / 2 : i)];
          put(x, y, static_cast<uint8_t>(four ? (i % 2 ? b & 15 : b >> 4) : b));
        }
        pos += padded;
      }
      // Rows count upward from the bottom; put() maps them through row_out.
    }
    return {};
  }

  std::span<const uint8_t> f_;
  Header h_;
  uint8_t* out_ = nullptr;
  std::array<std::array<uint8_t, 4>, 256> palette_{};
  static constexpr uint8_t palette_black_[4] = {0, 0, 0, 255};
};

}  // namespace

std::unique_ptr<Codec> make_bmp_codec(std::span<const uint8_t> bytes) {
  return std::make_unique<BmpCodec>(bytes);
}

}  // namespace quendry::decode
