// Fixture writers over the image libraries' encoders (and by hand for BMP and PNG chunks).
#include "engine/decode/testing/image_gen.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

namespace quendry::decode::testing {
namespace {

// Appends v as four bytes, most significant first, the order PNG chunk lengths and CRCs use.
void put_be32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Writes the low 16 bits of v in the order chosen by le; higher bits are dropped, so callers pass
// values that fit.
void put16(Bytes& b, bool le, uint32_t v) {
  if (le) {
    b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8));
  } else {
    b.push_back(static_cast<uint8_t>(v >> 8)), b.push_back(static_cast<uint8_t>(v));
  }
}
// Builds a 32-bit write from two 16-bit halves, low half first when little-endian and high half
// first otherwise.
void put32(Bytes& b, bool le, uint32_t v) {
  if (le) {
    put16(b, true, v & 0xFFFF), put16(b, true, v >> 16);
  } else {
    put16(b, false, v >> 16), put16(b, false, v & 0xFFFF);
  }
}

// Rounds to the nearest integer before clamping, so 254.6 gives 255 and -3.2 gives 0.
uint8_t clamp_byte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Splices a chunk into a PNG right after IHDR; libpng would refuse to write a bad profile.
Bytes with_png_chunk(const Bytes& png, const char* type, const Bytes& data) {
  // A PNG signature (8 bytes), IHDR's length, type and CRC (12 bytes) and IHDR's 13 data bytes, so
  // the new chunk lands right after IHDR.
  const size_t after_ihdr = 8 + 12 + 13;
  Bytes chunk;
  put_be32(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The PNG CRC covers the chunk type and data but not the length, so it starts 4 bytes into the
  // chunk.
  uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4));
  put_be32(chunk, static_cast<uint32_t>(crc));
  Bytes out(png.begin(), png.begin() + after_ihdr);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + after_ihdr, png.end());
  return out;
}

}  // namespace

Rgba solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Rgba img{w, h, Bytes(size_t{w} * h * 4)};
  for (size_t i = 0; i < img.px.size(); i += 4) {
    img.px[i] = r, img.px[i + 1] = g, img.px[i + 2] = b, img.px[i + 3] = a;
  }
  return img;
}

Rgba scene(uint32_t w, uint32_t h, uint32_t seed) {
  Rgba img = solid(w, h, 0, 0, 0);
  // Mixes the seed into the generator state so that nearby seeds start apart; the same seed always
  // gives the same scene.
  uint32_t s = seed * 2654435761u + 12345;
  auto rnd = [&s] {
    s = s * 1664525u + 1013904223u;
    // Keeps the top 24 bits of the state and divides by 2^24, giving a value in [0, 1).
    return (s >> 8) / 16777216.0;
  };
  const double gx = rnd() * 2 - 1, gy = rnd() * 2 - 1, base = 60 + rnd() * 100;
  struct Disc {
    double cx, cy, r;
    uint8_t c[3];
  } discs[5];
  for (auto& d : discs) {
    d.cx = rnd(), d.cy = rnd(), d.r = 0.08 + rnd() * 0.2;
    for (auto& c : d.c) c = static_cast<uint8_t>(rnd() * 255);
  }
  for (uint32_t y = 0; y < h; ++y) {
    const double v = (y + 0.5) / h;
    for (uint32_t x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w;
      double px[3] = {base + 90 * gx * u + 40 * v, base + 70 * gy * v + 30 * u,
                      base + 50 * (u - v) + 20 * std::sin(9 * u + seed)};
      // A bar in the upper-left quarter breaks every symmetry.
      if (u > 0.1 && u < 0.45 && v > 0.12 && v < 0.2) px[0] = 250, px[1] = 240, px[2] = 20;
      for (const auto& d : discs) {
        // Offsets are scaled by the longer side, so a disc stays round on a non-square image; for
        // w=200 and h=100, a step of 0.1 in v counts as 0.05.
        const double dx = (u - d.cx) * w / std::max(w, h), dy = (v - d.cy) * h / std::max(w, h);
        // The 0.25 factor makes d.r a diameter measured in units of the longer side. Later discs
        // overwrite earlier ones and the bar.
        if (dx * dx + dy * dy < d.r * d.r * 0.25) {
          for (int c = 0; c < 3; ++c) px[c] = d.c[c];
        }
      }
      uint8_t* p = img.at(x, y);
      for (int c = 0; c < 3; ++c) p[c] = clamp_byte(px[c]);
    }
  }
  return img;
}

// Bilinear resampling with pixel centres aligned: output centre y + 0.5 maps to source y' + 0.5,
// then the four neighbours are blended with alpha handled like the colour channels.
Rgba scaled(const Rgba& src, uint32_t w, uint32_t h) {
  Rgba out = solid(w, h, 0, 0, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // Clamping holds edge pixels when enlarging; from 2 to 4 rows, y=0 gives 0.5*2/4-0.5 = -0.25,
    // which becomes 0, so the row copies source row 0.
    const double sy = std::clamp((y + 0.5) * src.height / h - 0.5, 0.0, src.height - 1.0);
    const auto y0 = static_cast<uint32_t>(sy);
    // y1 is held inside the image; at the last row fy is 0, so the repeated row adds nothing.
    const uint32_t y1 = std::min(y0 + 1, src.height - 1);
    const double fy = sy - y0;
    for (uint32_t x = 0; x < w; ++x) {
      const double sx = std::clamp((x + 0.5) * src.width / w - 0.5, 0.0, src.width - 1.0);
      const auto x0 = static_cast<uint32_t>(sx);
      const uint32_t x1 = std::min(x0 + 1, src.width - 1);
      const double fx = sx - x0;
      for (int c = 0; c < 4; ++c) {
        const double top = src.at(x0, y0)[c] * (1 - fx) + src.at(x1, y0)[c] * fx;
        const double bot = src.at(x0, y1)[c] * (1 - fx) + src.at(x1, y1)[c] * fx;
        out.at(x, y)[c] = clamp_byte(top * (1 - fy) + bot * fy);
      }
    }
  }
  return out;
}

// Builds a TIFF-structured Exif block whose offsets count from its first byte; each IFD takes 2
// count bytes, 12 bytes per entry and 4 next-IFD bytes.
Bytes exif_block(bool le, const std::vector<ExifEntry>& ifd0, const std::vector<ExifEntry>& sub) {
  // Layout: header, IFD0, Exif IFD, then every out-of-line value.
  std::vector<ExifEntry> first = ifd0;
  // Adds an Exif IFD pointer entry to IFD0 when there is a sub-IFD; its empty value marks it to be
  // filled with sub_at below.
  if (!sub.empty()) first.push_back({0x8769, 4, 1, {}});
  const uint32_t ifd0_at = 8;
  // For example, one IFD0 entry plus the pointer gives 8 + 2 + 24 + 4 = 38, and one sub entry then
  // puts data_at at 38 + 18 = 56.
  const uint32_t sub_at = ifd0_at + 2 + 12 * static_cast<uint32_t>(first.size()) + 4;
  uint32_t data_at = sub_at + (sub.empty() ? 0 : 2 + 12 * static_cast<uint32_t>(sub.size()) + 4);
  Bytes out, data;
  // The header is the byte-order mark ("II" or "MM"), the number 42 and the offset of IFD0, all in
  // the chosen order.
  out.push_back(le ? 'I' : 'M'), out.push_back(le ? 'I' : 'M');
  put16(out, le, 42);
  put32(out, le, ifd0_at);
  auto write_ifd = [&](const std::vector<ExifEntry>& entries) {
    put16(out, le, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
      put16(out, le, e.tag), put16(out, le, e.type), put32(out, le, e.count);
      // Any entry with this tag and no value is pointed at the sub-IFD, whether it was added above
      // or passed by the caller.
      if (e.tag == 0x8769 && e.value.empty()) {
        put32(out, le, sub_at);
      } else if (e.value.size() <= 4) {
        Bytes v = e.value;
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        // Longer values go to the data area after both IFDs. Each is padded to an even length, so
        // the next value starts on a word boundary.
        put32(out, le, data_at + static_cast<uint32_t>(data.size()));
        data.insert(data.end(), e.value.begin(), e.value.end());
        if (data.size() % 2) data.push_back(0);
      }
    }
    put32(out, le, 0);  // no next IFD
  };
  write_ifd(first);
  if (!sub.empty()) write_ifd(sub);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Orientation is a SHORT, so its two bytes are written in the block's order and later padded
// inline to four bytes.
ExifEntry orientation_short(bool le, uint16_t value) {
  Bytes v;
  put16(v, le, value);
  return {0x0112, 3, 1, v};
}

// The ASCII count includes the terminating NUL, so "ab" has count 3.
ExifEntry ascii_entry(uint16_t tag, const std::string& text) {
  Bytes v(text.begin(), text.end());
  v.push_back(0);
  return {tag, 2, static_cast<uint32_t>(v.size()), v};
}

// Alpha is always dropped; grayscale keeps only the red byte and CMYK stores R, G, B with K at
// 255.
Bytes encode_jpeg(const Rgba& img, const JpegOptions& opt) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buf. It is copied out after finishing and released with free once
  // the compressor is destroyed.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = img.width;
  c.image_height = img.height;
  c.input_components = opt.grayscale ? 1 : opt.cmyk ? 4 : 3;
  c.in_color_space = opt.grayscale ? JCS_GRAYSCALE : opt.cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, opt.quality, TRUE);
  if (opt.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Marker writes must come after jpeg_start_compress and before the first scanline, which is why
  // the metadata is written here.
  if (!opt.exif.empty()) {
    // An Exif APP1 segment begins with the "Exif" identifier and two zero bytes, followed by the
    // TIFF-structured block.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), opt.exif.begin(), opt.exif.end());
    jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  if (!opt.icc.empty()) {
    jpeg_write_icc_profile(&c, opt.icc.data(), static_cast<unsigned>(opt.icc.size()));
  }
  // Sized for four bytes per pixel, which covers the 1-, 3- and 4-component layouts written into
  // it.
  Bytes row(size_t{img.width} * 4);
  while (c.next_scanline < c.image_height) {
    const uint8_t* in = img.at(0, c.next_scanline);
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = in + x * 4;
      if (opt.grayscale) {
        row[x] = p[0];
      } else if (opt.cmyk) {  // inverted (Adobe) CMYK with no black ink: stored C' = R, etc.
        row[x * 4] = p[0], row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[2], row[x * 4 + 3] = 255;
      } else {
        row[x * 3] = p[0], row[x * 3 + 1] = p[1], row[x * 3 + 2] = p[2];
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  std::free(buf);
  return out;
}

Bytes encode_png(const Rgba& img, const PngOptions& opt) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  // The write callback appends to out through the io pointer; no flush callback is given because
  // nothing is buffered outside the vector.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  int color = PNG_COLOR_TYPE_RGBA, channels = 4;
  switch (opt.color) {
    case PngColor::Gray:
      color = PNG_COLOR_TYPE_GRAY, channels = 1;
      break;
    case PngColor::GrayAlpha:
      color = PNG_COLOR_TYPE_GRAY_ALPHA, channels = 2;
      break;
    case PngColor::Rgb:
      color = PNG_COLOR_TYPE_RGB, channels = 3;
      break;
    case PngColor::Rgba:
      break;
    case PngColor::Palette:
      color = PNG_COLOR_TYPE_PALETTE, channels = 1;
      break;
  }
  // Palette images are always written at depth 8, whatever bit_depth asks for.
  const int depth = opt.color == PngColor::Palette ? 8 : opt.bit_depth;
  png_set_IHDR(png, info, img.width, img.height, depth, color,
               opt.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::map<uint32_t, uint8_t> index;
  std::vector<png_color> pal;
  std::vector<png_byte> trns;
  if (opt.color == PngColor::Palette) {
    // The first 256 distinct RGBA values in raster order get indices in order of appearance, each
    // with its alpha in tRNS; later new colours get no entry.
    for (size_t i = 0; i < img.px.size(); i += 4) {
      uint32_t key;
      std::memcpy(&key, &img.px[i], 4);
      if (index.count(key) || index.size() == 256) continue;
      index[key] = static_cast<uint8_t>(pal.size());
      pal.push_back({img.px[i], img.px[i + 1], img.px[i + 2]});
      trns.push_back(img.px[i + 3]);
    }
    png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  }
  if (!opt.exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(opt.exif.size()),
                   const_cast<png_bytep>(opt.exif.data()));
  }
  png_write_info(png, info);
  const size_t bps = depth == 16 ? 2 : 1;
  std::vector<Bytes> rows(img.height,
                          Bytes(size_t{img.width} * static_cast<size_t>(channels) * bps));
  for (uint32_t y = 0; y < img.height; ++y) {
    uint8_t* o = rows[y].data();
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = img.at(x, y);
      uint8_t v[4] = {p[0], p[1], p[2], p[3]};
      if (opt.color == PngColor::Palette) {
        uint32_t key;
        std::memcpy(&key, p, 4);
        *o++ = index.count(key) ? index[key] : 0;
        continue;
      }
      uint8_t chosen[4];
      int n = 0;
      // Gray layouts take only the red byte, with alpha after it for gray-alpha; RGB and RGBA copy
      // the channels in order.
      if (channels <= 2) chosen[n++] = v[0];
      if (channels == 2) chosen[n++] = v[3];
      if (channels >= 3) chosen[n++] = v[0], chosen[n++] = v[1], chosen[n++] = v[2];
      if (channels == 4) chosen[n++] = v[3];
      for (int i = 0; i < n; ++i) {
        *o++ = chosen[i];
        if (bps == 2) *o++ = chosen[i];  // 16-bit: value * 257, big-endian
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // iCCP is spliced in after libpng has finished, so libpng never sees the profile. The payload is
  // the profile name "icc", its NUL terminator, compression method 0, then the zlib-compressed
  // profile.
  if (!opt.icc.empty()) {
    Bytes payload = {'i', 'c', 'c', 0, 0};
    uLongf len = compressBound(static_cast<uLong>(opt.icc.size()));
    Bytes z(len);
    compress(z.data(), &len, opt.icc.data(), static_cast<uLong>(opt.icc.size()));
    payload.insert(payload.end(), z.begin(), z.begin() + static_cast<long>(len));
    out = with_png_chunk(out, "iCCP", payload);
  }
  return out;
}

Bytes encode_gif(uint32_t sw, uint32_t sh, const std::vector<uint8_t>& palette_rgb,
                 const std::vector<GifFrame>& frames) {
  Bytes out;
  int error = 0;
  // giflib writes through this callback, which appends to out and reports every byte as written.
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
      },
      &error);
  // Asks for a GIF89 header, the version that defines the graphics control extension written for
  // each frame.
  EGifSetGifVersion(gif, true);
  const int colors = static_cast<int>(palette_rgb.size() / 3);
  // The colour map size must be a power of two of at least 2; for example, 5 colours give 8
  // entries, and the extra entries stay as GifMakeMapObject made them.
  int map_size = 2;
  while (map_size < colors) map_size *= 2;
  ColorMapObject* map = GifMakeMapObject(map_size, nullptr);
  for (int i = 0; i < colors; ++i) {
    map->Colors[i] = {palette_rgb[size_t(i) * 3], palette_rgb[size_t(i) * 3 + 1],
                      palette_rgb[size_t(i) * 3 + 2]};
  }
  EGifPutScreenDesc(gif, static_cast<int>(sw), static_cast<int>(sh), 8, 0, map);
  for (const GifFrame& f : frames) {
    // Each frame has disposal 0, no user-input wait, a delay of 10 hundredths of a second and the
    // frame's own transparent index.
    GraphicsControlBlock gcb{0, false, 10, f.transparent};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, static_cast<int>(f.left), static_cast<int>(f.top),
                     static_cast<int>(f.width), static_cast<int>(f.height), f.interlaced, nullptr);
    std::vector<uint32_t> order;
    // EGifPutLine takes lines in file order, so an interlaced frame is fed in GIF's four passes; a
    // height of 5 gives rows 0, 4, 2, 1, 3.
    if (f.interlaced) {
      const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (uint32_t y = start[p]; y < f.height; y += step[p]) order.push_back(y);
      }
    } else {
      for (uint32_t y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (uint32_t y : order) {
      // indices is a row-major width x height block for the frame rectangle, not the whole screen.
      Bytes line(f.indices.begin() + long(y) * f.width, f.indices.begin() + long(y + 1) * f.width);
      EGifPutLine(gif, line.data(), static_cast<int>(f.width));
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes encode_webp(const Rgba& img, const WebpOptions& opt) {
  uint8_t* buf = nullptr;
  const int stride = static_cast<int>(img.width * 4);
  // Lossy encoding uses a fixed quality of 90; stride is four bytes per pixel because the input is
  // packed RGBA.
  const size_t n = opt.lossless ? WebPEncodeLosslessRGBA(img.px.data(), static_cast<int>(img.width),
                                                         static_cast<int>(img.height), stride, &buf)
                                : WebPEncodeRGBA(img.px.data(), static_cast<int>(img.width),
                                                 static_cast<int>(img.height), stride, 90, &buf);
  Bytes out(buf, buf + n);
  WebPFree(buf);
  if (opt.exif.empty() && opt.icc.empty()) return out;
  WebPData image{out.data(), out.size()};
  // The mux copies its inputs (copy flag 1), so out and the option buffers need not outlive it.
  WebPMux* mux = WebPMuxCreate(&image, 1);
  if (!opt.exif.empty()) {
    WebPData d{opt.exif.data(), opt.exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &d, 1);
  }
  if (!opt.icc.empty()) {
    WebPData d{opt.icc.data(), opt.icc.size()};
    WebPMuxSetChunk(mux, "ICCP", &d, 1);
  }
  WebPData assembled;
  WebPMuxAssemble(mux, &assembled);
  Bytes result(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return result;
}

Bytes encode_webp_animated(const std::vector<Rgba>& frames) {
  WebPAnimEncoderOptions aopt;
  WebPAnimEncoderOptionsInit(&aopt);
  // Reads the size from the first frame, so frames must not be empty, and every frame is imported
  // at that size with a packed stride.
  const int w = static_cast<int>(frames[0].width), h = static_cast<int>(frames[0].height);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &aopt);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int ts = 0;
  for (const Rgba& f : frames) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = w, pic.height = h;
    WebPPictureImportRGBA(&pic, f.px.data(), w * 4);
    WebPAnimEncoderAdd(enc, &pic, ts, &config);
    WebPPictureFree(&pic);
    // Frames start 100 ms apart. The final Add with no picture closes the stream and gives the
    // last frame its 100 ms duration.
    ts += 100;
  }
  WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  Bytes out(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return out;
}

Bytes encode_tiff(const Rgba& img, const TiffOptions& opt) {
  // libtiff writes to a path here, so the file goes to a unique temporary file that is read back
  // and unlinked.
  char path[] = "/tmp/quendry-tiff-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  TIFF* t = TIFFOpen(path, "w");
  const uint16_t spp = opt.alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, opt.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  if (opt.orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, opt.orientation);
  if (opt.alpha) {
    uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  const size_t bps = opt.bits == 16 ? 2 : 1;
  // Writes n pixels of row y starting at column x0. Positions outside the image become zero
  // samples, which fill the padding of edge tiles.
  auto sample_row = [&](uint32_t y, uint32_t x0, uint32_t n, uint8_t* o) {
    for (uint32_t x = x0; x < x0 + n; ++x) {
      const uint8_t* p = x < img.width && y < img.height ? img.at(x, y) : nullptr;
      for (uint16_t c = 0; c < spp; ++c) {
        const uint8_t v = p ? p[c] : 0;
        if (bps == 2) {
          const uint16_t w = static_cast<uint16_t>(v * 257);
          // 16-bit samples are v * 257, so 255 maps to 65535.
          std::memcpy(o, &w, 2), o += 2;  // native order, as libtiff expects
        } else {
          *o++ = v;
        }
      }
    }
  };
  if (opt.tiled) {
    const uint32_t tile = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
    Bytes buf(size_t{tile} * tile * spp * bps);
    // Tiles are 16 x 16. For a width of 20, tiles start at x = 0 and 16, and columns 20 to 31 of
    // the second tile are zero-filled.
    for (uint32_t ty = 0; ty < img.height; ty += tile) {
      for (uint32_t tx = 0; tx < img.width; tx += tile) {
        for (uint32_t y = 0; y < tile; ++y)
          sample_row(ty + y, tx, tile, &buf[y * tile * spp * bps]);
        TIFFWriteTile(t, buf.data(), tx, ty, 0, 0);
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    Bytes row(size_t{img.width} * spp * bps);
    for (uint32_t y = 0; y < img.height; ++y) {
      sample_row(y, 0, img.width, row.data());
      TIFFWriteScanline(t, row.data(), y, 0);
    }
  }
  TIFFClose(t);
  Bytes out = read_file(path);
  unlink(path);
  return out;
}

Bytes encode_bmp24(const Rgba& img) {
  // BMP rows are padded to a multiple of 4 bytes; a width of 5 gives 15 bytes, rounded up to 16.
  const uint32_t stride = (img.width * 3 + 3) & ~3u;
  const uint32_t data_size = stride * img.height;
  Bytes b = {'B', 'M'};
  // The pixel data starts at 54: a 14-byte file header plus the 40-byte info header.
  put32(b, true, 54 + data_size), put32(b, true, 0), put32(b, true, 54);
  put32(b, true, 40), put32(b, true, img.width), put32(b, true, img.height);
  put16(b, true, 1), put16(b, true, 24), put32(b, true, 0), put32(b, true, data_size);
  put32(b, true, 2835), put32(b, true, 2835), put32(b, true, 0), put32(b, true, 0);
  // A positive height in the header means rows are stored bottom-up, each pixel in B, G, R order
  // and alpha dropped.
  for (uint32_t y = img.height; y-- > 0;) {  // bottom-up
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = img.at(x, y);
      b.push_back(p[2]), b.push_back(p[1]), b.push_back(p[0]);
    }
    b.resize(b.size() + (stride - img.width * 3), 0);
  }
  return b;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::error_code ec;
  // Errors while creating parent directories are ignored; a failure still shows up when the file
  // is opened.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The result is the stream's state after the write, so it is false if the open or the write
  // failed.
  return static_cast<bool>(f);
}

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes linear_rgb_profile() {
  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsUInt32Number n = 0;
  // The first save, with no buffer, only reports the size needed; the second fills a buffer of
  // that size.
  cmsSaveProfileToMem(p, nullptr, &n);
  Bytes out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  cmsFreeToneCurve(linear);
  return out;
}

Bytes png_claiming_size(uint32_t width, uint32_t height) {
  // Starts from a valid 1x1 PNG and rewrites only IHDR's width and height, so the declared size
  // disagrees with the pixel data.
  Bytes png = encode_png(solid(1, 1, 0, 0, 0));
  for (size_t i = 0; i < 4; ++i) {
    // Width and height are big-endian at offsets 16 and 20: 8 signature bytes, then 4 length bytes
    // and 4 type bytes.
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // The CRC is recomputed so the altered IHDR still passes its check; it sits at 8 + 4 + 4 + 13 =
  // 29.
  const uLong crc = crc32(0, &png[12], 17);  // IHDR's type and data
  for (size_t i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

}  // namespace quendry::decode::testing
