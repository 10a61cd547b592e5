// JPEG through libjpeg-turbo's libjpeg API. libjpeg reports errors by calling error_exit, which
// must not return; ours longjmps back into one of the small guarded_* functions below. Those
// hold only trivially destructible locals and call only libjpeg, so the jump skips no C++
// destructor. Everything owned (the codec, row buffers) lives outside them.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

// More scans than any encoder writes; a file with thousands of tiny scans is an attack on
// decode time, refused while the scans are being read.
constexpr int kMaxScans = 500;

struct JpegState {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool created;
};

JpegState* state_of(j_common_ptr cinfo) {
  return static_cast<JpegState*>(cinfo->client_data);
}

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  JpegState* s = state_of(cinfo);
  cinfo->err->format_message(cinfo, s->message);
  std::longjmp(s->jump, 1);
}

// libjpeg only warns when the data ends early or an entropy-coded segment is cut short and
// then fills in grey; a truncated or damaged photo must fail instead.
void on_emit_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE) {
    on_error_exit(cinfo);
  }
}

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    JpegState* s = state_of(cinfo);
    std::snprintf(s->message, sizeof s->message, "JPEG has more than %d scans", kMaxScans);
    std::longjmp(s->jump, 1);
  }
}

bool guarded_create(JpegState* s, const uint8_t* data, unsigned long size) {
  if (setjmp(s->jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  jpeg_mem_src(&s->cinfo, data, size);
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);  // ICC profile chunks
  return true;
}

bool guarded_read_header(JpegState* s) {
  if (setjmp(s->jump)) return false;
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

bool guarded_read_icc(JpegState* s, JOCTET** icc, unsigned int* len) {
  if (setjmp(s->jump)) return false;
  return jpeg_read_icc_profile(&s->cinfo, icc, len) != 0;
}

bool guarded_calc_output(JpegState* s) {
  if (setjmp(s->jump)) return false;
  jpeg_calc_output_dimensions(&s->cinfo);
  return true;
}

bool guarded_start(JpegState* s) {
  if (setjmp(s->jump)) return false;
  jpeg_start_decompress(&s->cinfo);
  return true;
}

// One scanline into `row` (RGBA, or CMYK for the caller to convert).
bool guarded_read_row(JpegState* s, uint8_t* row) {
  if (setjmp(s->jump)) return false;
  JSAMPROW r = row;
  jpeg_read_scanlines(&s->cinfo, &r, 1);
  return true;
}

bool guarded_finish(JpegState* s) {
  if (setjmp(s->jump)) return false;
  jpeg_finish_decompress(&s->cinfo);
  return true;
}

class JpegCodec final : public Codec {
 public:
  explicit JpegCodec(std::span<const uint8_t> bytes) : bytes_(bytes) {
    std::memset(&s_, 0, sizeof s_);
    s_.cinfo.err = jpeg_std_error(&s_.err);
    s_.err.error_exit = on_error_exit;
    s_.err.emit_message = on_emit_message;
    s_.cinfo.client_data = &s_;
    s_.progress.progress_monitor = on_progress;
  }
  ~JpegCodec() override {
    if (s_.created) jpeg_destroy_decompress(&s_.cinfo);
  }
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;

  Result<ImageInfo, DecodeFailure> read_info() override {
    if (!guarded_create(&s_, bytes_.data(), bytes_.size()) || !guarded_read_header(&s_)) {
      return failure();
    }
    s_.cinfo.progress = &s_.progress;
    jpeg_decompress_struct& c = s_.cinfo;
    cmyk_ = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBA;
    c.dct_method = JDCT_ISLOW;
    ImageInfo info;
    info.width = c.image_width;
    info.height = c.image_height;
    out_width_ = c.image_width;
    // A progressive or multi-scan file keeps every coefficient: 2 bytes per sample.
    if (jpeg_has_multiple_scans(&c)) {
      info.scratch_bytes =
          uint64_t{c.image_width} * c.image_height * 2 * static_cast<uint64_t>(c.num_components);
    }
    // libjpeg's own allocations are held to what is left of the limit.
    const uint64_t rgba = uint64_t{info.width} * info.height * 4;
    if (rgba < kDecodeLimitBytes) {
      s_.cinfo.mem->max_memory_to_use = static_cast<long>(kDecodeLimitBytes - rgba);
    }
    return info;
  }

  std::vector<uint8_t> icc_profile() override {
    JOCTET* icc = nullptr;
    unsigned int len = 0;
    std::vector<uint8_t> out;
    if (guarded_read_icc(&s_, &icc, &len) && icc != nullptr) out.assign(icc, icc + len);
    std::free(icc);
    return out;
  }

  Result<void, DecodeFailure> decode(uint8_t* rgba) override {
    FullImageRows rows(rgba, size_t{out_width_} * 4);
    return decode_rows(rows);
  }

  // libjpeg-turbo scales in the inverse DCT by n/8; the whole-eighth steps below 1 that keep
  // the blocks' work smallest are 1/2, 1/4 and 1/8. Entropy decoding is not reduced.
  PixelSize reduce_to_at_least(uint32_t min_width, uint32_t min_height) override {
    for (const unsigned denom : {8u, 4u, 2u, 1u}) {
      s_.cinfo.scale_num = 1;
      s_.cinfo.scale_denom = denom;
      if (!guarded_calc_output(&s_)) break;
      if (denom == 1 ||
          (s_.cinfo.output_width >= min_width && s_.cinfo.output_height >= min_height)) {
        out_width_ = s_.cinfo.output_width;
        return {s_.cinfo.output_width, s_.cinfo.output_height};
      }
    }
    s_.cinfo.scale_denom = 1;
    out_width_ = s_.cinfo.image_width;
    return {s_.cinfo.image_width, s_.cinfo.image_height};
  }

  bool streams_rows() const override { return true; }

  Result<void, DecodeFailure> decode_rows(RowSink& sink) override { return stream(sink); }

  // libjpeg-turbo's RGB and RGBA outputs come from the same conversion; only the layout differs.
  bool streams_rgb_rows() const override { return !cmyk_; }

  Result<void, DecodeFailure> decode_rgb_rows(RowSink& sink) override {
    if (cmyk_) return err(DecodeFailure{"CMYK JPEG rows are converted to RGBA"});
    s_.cinfo.out_color_space = JCS_EXT_RGB;
    return stream(sink);
  }

 private:
  Result<void, DecodeFailure> stream(RowSink& sink) {
    if (!guarded_start(&s_)) return failure();
    const jpeg_decompress_struct& c = s_.cinfo;
    std::vector<uint8_t> cmyk_row(cmyk_ ? size_t{c.output_width} * 4 : 0);
    // Adobe writes CMYK inverted (0 = full ink), which is what nearly every CMYK JPEG is.
    const bool inverted = c.saw_Adobe_marker;
    while (c.output_scanline < c.output_height) {
      const uint32_t y = c.output_scanline;
      uint8_t* out = sink.row(y);
      if (!guarded_read_row(&s_, cmyk_ ? cmyk_row.data() : out)) return failure();
      if (cmyk_) cmyk_to_rgba(cmyk_row.data(), out, c.output_width, inverted);
      sink.done(y);
    }
    if (!guarded_finish(&s_)) return failure();
    return {};
  }

  static void cmyk_to_rgba(const uint8_t* in, uint8_t* out, size_t n, bool inverted) {
    for (size_t i = 0; i < n; ++i, in += 4, out += 4) {
      unsigned cyan = in[0], m = in[1], y = in[2], k = in[3];
      if (!inverted) cyan = 255 - cyan, m = 255 - m, y = 255 - y, k = 255 - k;
      out[0] = static_cast<uint8_t>((cyan * k + 127) / 255);
      out[1] = static_cast<uint8_t>((m * k + 127) / 255);
      out[2] = static_cast<uint8_t>((y * k + 127) / 255);
      out[3] = 255;
    }
  }

  Err<DecodeFailure> failure() const { return err(DecodeFailure{s_.message}); }

  std::span<const uint8_t> bytes_;
  JpegState s_;
  bool cmyk_ = false;
  uint32_t out_width_ = 0;  // of the rows decode() writes: the full width unless reduced
};

}  // namespace

std::unique_ptr<Codec> make_jpeg_codec(std::span<const uint8_t> bytes) {
  return std::make_unique<JpegCodec>(bytes);
}

std::string jpeg_library_version() {
  constexpr int v = LIBJPEG_TURBO_VERSION_NUMBER;  // e.g. 2001005 for 2.1.5
  return "libjpeg-turbo-" + std::to_string(v / 1000000) + "." + std::to_string(v / 1000 % 1000) +
         "." + std::to_string(v % 1000);
}

}  // namespace quendry::decode
