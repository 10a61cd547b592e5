// GIF through giflib: the first frame drawn on the logical screen, which starts transparent.
// giflib reports errors by return code, so no jump is involved here.
#include <cstring>

#include <gif_lib.h>

#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

// Holds only a pointer into the caller's bytes, so those bytes must outlive the codec.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// giflib's input callback. It copies as many of the n requested bytes as remain and returns that
// count, so a read at the end returns 0.
int read_gif(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  if (n <= 0) return 0;
  size_t want = static_cast<size_t>(n);
  size_t give = std::min(want, r->size - r->pos);
  std::memcpy(out, r->data + r->pos, give);
  r->pos += give;
  return static_cast<int>(give);
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

// read_info must run before decode. It opens the file and consumes records up to and including the
// first frame's descriptor, which leaves giflib at that frame's pixel data for decode to read. The
// handle it opens is closed in the destructor.
class GifCodec final : public Codec {
 public:
  explicit GifCodec(std::span<const uint8_t> bytes) : reader_{bytes.data(), bytes.size(), 0} {}
  ~GifCodec() override {
    if (gif_ != nullptr) DGifCloseFile(gif_, nullptr);
  }
  GifCodec(const GifCodec&) = delete;
  GifCodec& operator=(const GifCodec&) = delete;

  // Reads up to the first frame's descriptor: the frame must lie on the screen.
  Result<ImageInfo, DecodeFailure> read_info() override {
    int code = 0;
    gif_ = DGifOpen(&reader_, read_gif, &code);
    if (gif_ == nullptr) return err(DecodeFailure{gif_error(code)});
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return failure();
      if (type == TERMINATE_RECORD_TYPE) return err(DecodeFailure{"GIF has no image"});
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type == EXTENSION_RECORD_TYPE) {
        // Extensions before the first frame are consumed here. A graphics control block among them
        // sets transparent_, and a later one replaces an earlier one.
        QUENDRY_TRY(read_extension());
      } else {
        return err(DecodeFailure{"GIF has an unknown record type"});
      }
    }
    if (DGifGetImageDesc(gif_) == GIF_ERROR) return failure();
    const GifImageDesc& d = gif_->Image;
    const auto sw = static_cast<uint32_t>(gif_->SWidth), sh = static_cast<uint32_t>(gif_->SHeight);
    // The casts come after the sign checks. For example, on a 100-wide screen a frame at Left 60
    // with Width 50 reaches 110 and is rejected.
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 ||
        static_cast<uint32_t>(d.Left) + static_cast<uint32_t>(d.Width) > sw ||
        static_cast<uint32_t>(d.Top) + static_cast<uint32_t>(d.Height) > sh) {
      return err(DecodeFailure{"GIF frame does not fit on its logical screen"});
    }
    if (d.ColorMap == nullptr && gif_->SColorMap == nullptr) {
      return err(DecodeFailure{"GIF frame has no colour map"});
    }
    ImageInfo info;
    info.width = sw;
    info.height = sh;
    // Indices past a colour map of fewer than 256 entries are left transparent too.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif_->SColorMap;
    // Alpha is reported when an index is marked transparent, when the frame leaves part of the
    // screen uncovered, or when the colour map has fewer than 256 entries.
    info.has_alpha = transparent_ >= 0 || d.Width != gif_->SWidth || d.Height != gif_->SHeight ||
                     map->ColorCount < 256;
    return info;
  }

  std::vector<uint8_t> icc_profile() override { return {}; }

  Result<void, DecodeFailure> decode(uint8_t* rgba) override {
    const size_t sw = static_cast<size_t>(gif_->SWidth), sh = static_cast<size_t>(gif_->SHeight);
    // The output is the whole logical screen, zeroed so every pixel the frame does not write stays
    // transparent black.
    std::memset(rgba, 0, sw * sh * 4);
    const GifImageDesc& d = gif_->Image;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif_->SColorMap;
    const auto fw = static_cast<size_t>(d.Width), fh = static_cast<size_t>(d.Height);
    std::vector<GifPixelType> line(fw);
    // Interlaced frames send rows in four passes; map each arriving row to its place.
    static constexpr size_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const size_t start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (size_t y = start; y < fh; y += step) {
        if (DGifGetLine(gif_, line.data(), d.Width) == GIF_ERROR) return failure();
        // Row y of the frame lands at screen row Top + y, starting at column Left.
        uint8_t* out =
            rgba + ((static_cast<size_t>(d.Top) + y) * sw + static_cast<size_t>(d.Left)) * 4;
        for (size_t x = 0; x < fw; ++x, out += 4) {
          const int index = line[x];
          // Transparent and out-of-map indices leave the screen's transparent pixel.
          if (index == transparent_ || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue, out[3] = 255;
        }
      }
    }
    return {};
  }

 private:
  // The whole extension, including every continuation block, must be read until giflib returns a
  // null block, so that the next record type read is aligned.
  Result<void, DecodeFailure> read_extension() {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return failure();
    // The graphics control block before the first frame names its transparent index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      GraphicsControlBlock gcb;
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        transparent_ = gcb.TransparentColor;
      }
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return failure();
    }
    return {};
  }

  // Reads giflib's error code from the open handle, so it is used only after DGifOpen has
  // succeeded.
  Err<DecodeFailure> failure() const { return err(DecodeFailure{gif_error(gif_->Error)}); }

  MemoryReader reader_;
  GifFileType* gif_ = nullptr;
  int transparent_ = NO_TRANSPARENT_COLOR;
};

}  // namespace

std::unique_ptr<Codec> make_gif_codec(std::span<const uint8_t> bytes) {
  return std::make_unique<GifCodec>(bytes);
}

// Built from giflib's GIFLIB_MAJOR, GIFLIB_MINOR and GIFLIB_RELEASE macros.
std::string gif_library_version() {
  return "giflib-" + std::to_string(GIFLIB_MAJOR) + "." + std::to_string(GIFLIB_MINOR) + "." +
         std::to_string(GIFLIB_RELEASE);
}

}  // namespace quendry::decode
