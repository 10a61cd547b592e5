// Writers of small images in every supported format, plus synthetic scenes and EXIF blocks:
// the fixtures of the decode tests, the fuzz seeds, the benchmark input and the demo folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quendry::decode::testing {

using Bytes = std::vector<uint8_t>;

// Straight RGBA8, row-major.
struct Rgba {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes px;
  uint8_t* at(uint32_t x, uint32_t y) { return &px[(size_t{y} * width + x) * 4]; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t{y} * width + x) * 4]; }
};

Rgba solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
// A photo-like picture: smooth gradients, a few discs and bars, chosen by `seed`; different
// seeds give clearly different pictures, and the picture has no symmetry to hide a turn.
Rgba scene(uint32_t w, uint32_t h, uint32_t seed);
// Bilinear scale (for near-duplicates), independent of the decoder's resize.
Rgba scaled(const Rgba& src, uint32_t w, uint32_t h);

// One EXIF IFD entry with its raw value bytes in the block's byte order.
struct ExifEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  Bytes value;  // count * size(type) bytes, already in the block's byte order
};
// A TIFF-structured EXIF block: IFD0 entries and, if any, an Exif sub-IFD.
Bytes exif_block(bool little_endian, const std::vector<ExifEntry>& ifd0,
                 const std::vector<ExifEntry>& exif_ifd = {});
ExifEntry orientation_short(bool little_endian, uint16_t value);
ExifEntry ascii_entry(uint16_t tag, const std::string& text);

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool grayscale = false;
  bool cmyk = false;  // written as Adobe (inverted) CMYK from the RGB pixels
  Bytes exif{};       // TIFF-structured block for APP1
  Bytes icc{};
};
Bytes encode_jpeg(const Rgba& img, const JpegOptions& opt = {});

enum class PngColor { Gray, GrayAlpha, Rgb, Rgba, Palette };
struct PngOptions {
  PngColor color = PngColor::Rgba;
  int bit_depth = 8;  // 8 or 16 (palette: 8)
  bool interlaced = false;
  Bytes icc{};   // written as iCCP
  Bytes exif{};  // written as eXIf
};
Bytes encode_png(const Rgba& img, const PngOptions& opt = {});
// A valid one-pixel PNG whose header claims `width` x `height` pixels (its checksum made to
// match), for the size refusals.
Bytes png_claiming_size(uint32_t width, uint32_t height);

// A GIF from palette frames; each frame has its own offset on the screen.
struct GifFrame {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  Bytes indices;
  bool interlaced = false;
  int transparent = -1;
};
Bytes encode_gif(uint32_t screen_w, uint32_t screen_h, const std::vector<uint8_t>& palette_rgb,
                 const std::vector<GifFrame>& frames);

struct WebpOptions {
  bool lossless = true;
  Bytes exif{};
  Bytes icc{};
};
Bytes encode_webp(const Rgba& img, const WebpOptions& opt = {});
// An animation of equal-size frames, 100 ms each.
Bytes encode_webp_animated(const std::vector<Rgba>& frames);

struct TiffOptions {
  bool tiled = false;
  bool alpha = false;        // unassociated alpha as a fourth sample
  int bits = 8;              // 8 or 16
  uint16_t orientation = 0;  // written as the Orientation tag when non-zero
};
Bytes encode_tiff(const Rgba& img, const TiffOptions& opt = {});

Bytes encode_bmp24(const Rgba& img);

// An RGB ICC profile with the sRGB primaries and D65 white point but linear tone curves (gamma
// 1.0): pixel values tagged with it differ visibly from the same values read as sRGB.
Bytes linear_rgb_profile();

// Writes the bytes to the path, creating parent folders; false on failure.
bool write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

}  // namespace quendry::decode::testing
