// PNG through libpng's low-level API, without gamma handling. libpng's error callback longjmps
// back into the small guarded_* functions, which hold only trivially destructible locals.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

struct PngState {
  png_structp png;
  png_infop info;
  std::jmp_buf jump;
  char message[256];
  const uint8_t* data;
  size_t size;
  size_t pos;
};

[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", msg);
  std::longjmp(s->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<PngState*>(png_get_io_ptr(png));
  if (n > s->size - s->pos) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

// libpng already reports through on_error while it sets itself up; the jump target must exist.
bool guarded_create(PngState* s) {
  if (setjmp(s->jump)) return false;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, on_error, on_warning);
  if (s->png == nullptr) return false;
  s->info = png_create_info_struct(s->png);
  png_set_read_fn(s->png, s, on_read);
  // No limit on width or height; the decode limit is checked from them instead.
  png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
  png_set_benign_errors(s->png, 1);
  // libpng allocates these chunks at the length their header claims before reading them, and
  // an oversized length is only a warning: a tiny file could make it reserve up to 2 GiB. We use
  // none of them (EXIF is read from the file's bytes by our own reader), so they are skipped
  // unread, in small pieces.
  static constexpr png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0eXIf\0sPLT\0pCAL\0sCAL";
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, kUnused,
                              static_cast<int>(sizeof kUnused / 5));
  return true;
}

bool guarded_read_info(PngState* s) {
  if (setjmp(s->jump)) return false;
  png_read_info(s->png, s->info);
  return true;
}

// Asks libpng for 8-bit RGBA whatever the stored colour type; returns the number of passes.
bool guarded_set_transforms(PngState* s, int* passes) {
  if (setjmp(s->jump)) return false;
  png_structp png = s->png;
  png_infop info = s->info;
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha is already there
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool guarded_read_icc(PngState* s, png_bytep* profile, png_uint_32* len) {
  if (setjmp(s->jump)) return false;
  png_charp name = nullptr;
  int compression = 0;
  return png_get_iCCP(s->png, s->info, &name, &compression, profile, len) != 0;
}

// Interlaced images arrive pass by pass into the same rows; each pass fills in its pixels.
bool guarded_read_rows(PngState* s, uint8_t* rgba, size_t stride, uint32_t height, int passes) {
  if (setjmp(s->jump)) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) png_read_row(s->png, rgba + y * stride, nullptr);
  }
  return true;
}

bool guarded_read_row(PngState* s, uint8_t* row) {
  if (setjmp(s->jump)) return false;
  png_read_row(s->png, row, nullptr);
  return true;
}

// Reads the chunks after the image data: a file cut after its last row still fails here.
bool guarded_read_end(PngState* s) {
  if (setjmp(s->jump)) return false;
  png_read_end(s->png, nullptr);
  return true;
}

class PngCodec final : public Codec {
 public:
  explicit PngCodec(std::span<const uint8_t> bytes) {
    std::memset(&s_, 0, sizeof s_);
    s_.data = bytes.data();
    s_.size = bytes.size();
    std::snprintf(s_.message, sizeof s_.message, "%s", "out of memory creating the PNG reader");
    guarded_create(&s_);
  }
  ~PngCodec() override {
    if (s_.png != nullptr) png_destroy_read_struct(&s_.png, s_.info ? &s_.info : nullptr, nullptr);
  }
  PngCodec(const PngCodec&) = delete;
  PngCodec& operator=(const PngCodec&) = delete;

  Result<ImageInfo, DecodeFailure> read_info() override {
    if (s_.png == nullptr || s_.info == nullptr) return failure();
    if (!guarded_read_info(&s_)) return failure();
    ImageInfo info;
    info.width = png_get_image_width(s_.png, s_.info);
    info.height = png_get_image_height(s_.png, s_.info);
    const int color = png_get_color_type(s_.png, s_.info);
    info.has_alpha =
        (color & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(s_.png, s_.info, PNG_INFO_tRNS) != 0;
    // libpng keeps two rows of its own (the current and the previous one, for the filters) at
    // the widest pixel its transforms pass through: 8 bytes for 16-bit samples, else 4.
    const uint64_t pixel = png_get_bit_depth(s_.png, s_.info) == 16 ? 8 : 4;
    info.scratch_bytes = 2 * (uint64_t{info.width} * pixel + 64);
    height_ = info.height;
    interlaced_ = png_get_interlace_type(s_.png, s_.info) != PNG_INTERLACE_NONE;
    return info;
  }

  std::vector<uint8_t> icc_profile() override {
    png_bytep profile = nullptr;
    png_uint_32 len = 0;
    if (!guarded_read_icc(&s_, &profile, &len) || profile == nullptr) return {};
    return std::vector<uint8_t>(profile, profile + len);
  }

  Result<void, DecodeFailure> decode(uint8_t* rgba) override {
    int passes = 1;
    if (!guarded_set_transforms(&s_, &passes)) return failure();
    const size_t stride = size_t{png_get_image_width(s_.png, s_.info)} * 4;
    if (png_get_rowbytes(s_.png, s_.info) != stride) {
      return err(DecodeFailure{"PNG transform did not yield 8-bit RGBA"});
    }
    if (!guarded_read_rows(&s_, rgba, stride, height_, passes)) return failure();
    if (!guarded_read_end(&s_)) return failure();
    return {};
  }

  // Interlaced images need every pass before any row is final.
  bool streams_rows() const override { return !interlaced_; }

  Result<void, DecodeFailure> decode_rows(RowSink& sink) override {
    int passes = 1;
    if (!guarded_set_transforms(&s_, &passes)) return failure();
    const size_t stride = size_t{png_get_image_width(s_.png, s_.info)} * 4;
    if (png_get_rowbytes(s_.png, s_.info) != stride || passes != 1) {
      return err(DecodeFailure{"PNG transform did not yield 8-bit RGBA rows"});
    }
    for (uint32_t y = 0; y < height_; ++y) {
      if (!guarded_read_row(&s_, sink.row(y))) return failure();
      sink.done(y);
    }
    if (!guarded_read_end(&s_)) return failure();
    return {};
  }

 private:
  Err<DecodeFailure> failure() const { return err(DecodeFailure{s_.message}); }

  PngState s_;
  uint32_t height_ = 0;
  bool interlaced_ = false;
};

}  // namespace

std::unique_ptr<Codec> make_png_codec(std::span<const uint8_t> bytes) {
  return std::make_unique<PngCodec>(bytes);
}

std::string png_library_version() {
  return std::string("libpng-") + png_get_libpng_ver(nullptr);
}

}  // namespace quendry::decode
