// TIFF through libtiff, from memory: the first directory, strips or tiles, any photometric
// libtiff's RGBA reader knows. Errors are captured per handle (no global handler, no stderr).
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <tiffio.h>

#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

struct Memory {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
  char message[512];
};

tmsize_t mem_read(thandle_t h, void* out, tmsize_t n) {
  auto* m = static_cast<Memory*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  uint64_t give = std::min<uint64_t>(static_cast<uint64_t>(n), m->size - m->pos);
  std::memcpy(out, m->data + m->pos, give);
  m->pos += give;
  return static_cast<tmsize_t>(give);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Memory*>(h);
  uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  m->pos = base + off;  // past the end is allowed; reads there return nothing
  return m->pos;
}
int mem_close(thandle_t) {
  return 0;
}
toff_t mem_size(thandle_t h) {
  return static_cast<Memory*>(h)->size;
}
int mem_map(thandle_t, void**, toff_t*) {
  return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* m = static_cast<Memory*>(user);
  if (m->message[0] == '\0') {  // the first error is the cause; later ones are consequences
    char text[400];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::snprintf(m->message, sizeof m->message, "%s%s%s", module ? module : "", module ? ": " : "",
                  text);
  }
  return 1;  // handled: the process-wide handler would print to stderr
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

class TiffCodec final : public Codec {
 public:
  explicit TiffCodec(std::span<const uint8_t> bytes) {
    mem_.data = bytes.data();
    mem_.size = bytes.size();
    mem_.pos = 0;
    mem_.message[0] = '\0';
  }
  ~TiffCodec() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  TiffCodec(const TiffCodec&) = delete;
  TiffCodec& operator=(const TiffCodec&) = delete;

  Result<ImageInfo, DecodeFailure> read_info() override {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) return err(DecodeFailure{"out of memory creating the TIFF reader"});
    TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &mem_);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &mem_);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(kDecodeLimitBytes));
    // 'm': no memory mapping (the bytes are already in memory); opening reads the first
    // directory and no other.
    tif_ = TIFFClientOpenExt("memory", "rm", &mem_, mem_read, mem_write, mem_seek, mem_close,
                             mem_size, mem_map, mem_unmap, opts);
    TIFFOpenOptionsFree(opts);
    if (tif_ == nullptr) return failure("TIFF: cannot open");
    ImageInfo info;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h)) {
      return failure("TIFF: no image dimensions");
    }
    char emsg[1024] = "";
    if (!TIFFRGBAImageOK(tif_, emsg)) return err(DecodeFailure{std::string("TIFF: ") + emsg});
    // libtiff decides about alpha itself (it takes a fourth RGB sample as alpha even without
    // the extra-samples tag); the compositing pass looks at every pixel's alpha anyway.
    info.has_alpha = true;
    // libtiff reads a strip or tile at a time; with separate planes one of each plane.
    info.scratch_bytes = static_cast<uint64_t>(
        std::max<tmsize_t>(TIFFIsTiled(tif_) ? TIFFTileSize(tif_) : TIFFStripSize(tif_), 0));
    info.scratch_bytes *= 4;
    info.width = w;
    info.height = h;
    return info;
  }

  std::vector<uint8_t> icc_profile() override {
    uint32_t len = 0;
    void* data = nullptr;
    if (!TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &len, &data) || data == nullptr) return {};
    auto* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + len);
  }

  Result<void, DecodeFailure> decode(uint8_t* rgba) override {
    char emsg[1024] = "";
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif_, 1, emsg))
      return err(DecodeFailure{std::string("TIFF: ") + emsg});
    // Pixels as stored: the orientation tag is applied later like any EXIF orientation.
    img.req_orientation = img.orientation;
    const uint32_t w = img.width, h = img.height;
    // The raster is one 32-bit word per pixel, R in the low byte: our RGBA on little-endian.
    const int ok = TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(rgba), w, h);
    const bool premultiplied = img.alpha != 0;
    TIFFRGBAImageEnd(&img);
    if (!ok) return failure("TIFF: decoding failed");
    const size_t n = size_t{w} * h;
    if constexpr (std::endian::native == std::endian::big) {
      for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, rgba + i * 4, 4);
        const uint8_t px[4] = {static_cast<uint8_t>(TIFFGetR(v)), static_cast<uint8_t>(TIFFGetG(v)),
                               static_cast<uint8_t>(TIFFGetB(v)),
                               static_cast<uint8_t>(TIFFGetA(v))};
        std::memcpy(rgba + i * 4, px, 4);
      }
    }
    // libtiff hands back alpha premultiplied (it multiplies unassociated alpha itself); our
    // images carry straight alpha.
    if (premultiplied) unpremultiply(rgba, n);
    return {};
  }

 private:
  static void unpremultiply(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
      const unsigned a = p[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
      }
    }
  }

  Err<DecodeFailure> failure(const char* fallback) const {
    return err(DecodeFailure{mem_.message[0] != '\0' ? mem_.message : fallback});
  }

  Memory mem_;
  TIFF* tif_ = nullptr;
};

}  // namespace

std::unique_ptr<Codec> make_tiff_codec(std::span<const uint8_t> bytes) {
  return std::make_unique<TiffCodec>(bytes);
}

std::string tiff_library_version() {
  // The first line of the library's own banner: "LIBTIFF, Version 4.5.0".
  std::string banner = TIFFGetVersion();
  banner = banner.substr(0, banner.find('\n'));
  const size_t at = banner.rfind(' ');
  return "libtiff-" + (at == std::string::npos ? banner : banner.substr(at + 1));
}

}  // namespace quendry::decode
