// WebP through libwebp and its demuxer: still images and the first frame of an animation,
// drawn on the canvas (transparent where the frame does not cover it).
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

// Maps a libwebp status to the message a DecodeFailure carries; any code not listed here,
// VP8_STATUS_OK included, falls to the generic "decoding failed".
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "WebP: out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "WebP: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP: bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "WebP: unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "WebP: suspended";
    case VP8_STATUS_USER_ABORT:
      return "WebP: aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "WebP: not enough data (truncated file)";
    default:
      return "WebP: decoding failed";
  }
}

// Holds a non-owning view of the file's bytes, so they must outlive the codec. read_info sets up
// the demuxer and the first frame that icc_profile and decode then read, so it has to succeed
// first.
class WebpCodec final : public Codec {
 public:
  explicit WebpCodec(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // The frame iterator is released only when WebPDemuxGetFrame filled it, which has_frame_
  // records.
  ~WebpCodec() override {
    if (has_frame_) WebPDemuxReleaseIterator(&frame_);
    WebPDemuxDelete(demux_);
  }
  // Copying is deleted because both copies would release the same demuxer and iterator.
  WebpCodec(const WebpCodec&) = delete;
  WebpCodec& operator=(const WebpCodec&) = delete;

  Result<ImageInfo, DecodeFailure> read_info() override {
    WebPData data{bytes_.data(), bytes_.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial demuxer reports how far parsing got instead of refusing incomplete input;
    // anything short of WEBP_DEMUX_DONE is reported as a truncated file.
    demux_ = WebPDemuxPartial(&data, &state);
    if (demux_ == nullptr || state == WEBP_DEMUX_PARSE_ERROR) {
      return err(DecodeFailure{"WebP: the container does not parse"});
    }
    if (state != WEBP_DEMUX_DONE)
      return err(DecodeFailure{status_text(VP8_STATUS_NOT_ENOUGH_DATA)});
    // libwebp numbers frames from 1, so this is the first frame of an animation, or the only frame
    // of a still.
    if (!WebPDemuxGetFrame(demux_, 1, &frame_)) return err(DecodeFailure{"WebP: no frame"});
    has_frame_ = true;
    ImageInfo info;
    info.width = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_WIDTH);
    info.height = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_HEIGHT);
    // The frame must lie inside the canvas. The sums are done in 64 bits so that a large offset
    // cannot wrap. For a 100x80 canvas, a 60x40 frame at x_offset 50 gives 50 + 60 = 110 > 100 and
    // is refused.
    if (frame_.x_offset < 0 || frame_.y_offset < 0 || frame_.width <= 0 || frame_.height <= 0 ||
        uint64_t(static_cast<uint32_t>(frame_.x_offset)) + static_cast<uint32_t>(frame_.width) >
            info.width ||
        uint64_t(static_cast<uint32_t>(frame_.y_offset)) + static_cast<uint32_t>(frame_.height) >
            info.height) {
      return err(DecodeFailure{"WebP: frame does not fit on the canvas"});
    }
    // Equal size together with the fit check above means both offsets are 0, so decode can write
    // straight into the caller's buffer.
    covers_canvas_ = static_cast<uint32_t>(frame_.width) == info.width &&
                     static_cast<uint32_t>(frame_.height) == info.height;
    const uint64_t frame_pixels =
        uint64_t(static_cast<uint32_t>(frame_.width)) * static_cast<uint32_t>(frame_.height);
    // decode needs a frame-sized RGBA buffer only when the frame is pasted onto a larger canvas: 4
    // bytes per pixel, 9600 bytes for a 60x40 frame.
    if (!covers_canvas_) info.scratch_bytes = frame_pixels * 4;
    // libwebp's own full-size buffers: a lossless frame is decoded into 32-bit ARGB (plus 32 rows
    // of cache) before it is converted; lossy alpha has a plane of its own and, when losslessly
    // compressed, possibly a 32-bit buffer as well.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(frame_.fragment.bytes, frame_.fragment.size, &features) == VP8_STATUS_OK) {
      const uint64_t fw = static_cast<uint32_t>(frame_.width);
      // format 2 is libwebp's lossless value. For a 60x40 lossless frame this adds (2400 + 32 *
      // 60) * 4 = 17280 bytes; a lossy frame with alpha adds 2400 * 5 = 12000. When the features
      // cannot be read, nothing is added.
      if (features.format == 2) {
        info.scratch_bytes += (frame_pixels + 32 * fw) * 4;
      } else if (features.has_alpha) {
        info.scratch_bytes += frame_pixels * 5;
      }
    }
    // Canvas that the frame does not cover is left transparent, so it counts as alpha even when
    // the frame itself has none.
    info.has_alpha = frame_.has_alpha != 0 || !covers_canvas_;
    // Kept for decode, which clears and addresses the whole canvas.
    width_ = info.width;
    height_ = info.height;
    return info;
  }

  // Returns the first ICCP chunk's bytes from the demuxer read_info built, or an empty vector when
  // there is no such chunk.
  std::vector<uint8_t> icc_profile() override {
    WebPChunkIterator chunk;
    std::vector<uint8_t> out;
    if (WebPDemuxGetChunk(demux_, "ICCP", 1, &chunk)) {
      out.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    return out;
  }

  // rgba must hold width_ * height_ * 4 bytes. A frame smaller than the canvas is decoded on its
  // own, the canvas is zeroed to transparent, and each row is copied to its offset. For a 100x80
  // canvas and a 60x40 frame at (20, 10), row y starts at byte ((10 + y) * 100 + 20) * 4.
  Result<void, DecodeFailure> decode(uint8_t* rgba) override {
    const WebPData& f = frame_.fragment;
    const auto fw = static_cast<size_t>(frame_.width), fh = static_cast<size_t>(frame_.height);
    if (covers_canvas_) return decode_into(f, rgba, fw, fh);
    std::vector<uint8_t> frame(fw * fh * 4);
    QUENDRY_TRY(decode_into(f, frame.data(), fw, fh));
    std::memset(rgba, 0, size_t{width_} * height_ * 4);
    for (size_t y = 0; y < fh; ++y) {
      uint8_t* out = rgba + ((static_cast<size_t>(frame_.y_offset) + y) * width_ +
                             static_cast<size_t>(frame_.x_offset)) *
                                4;
      std::memcpy(out, frame.data() + y * fw * 4, fw * 4);
    }
    return {};
  }

 private:
  // Checks the frame header's size against the demuxer's frame size, so that an external buffer of
  // exactly w * h * 4 bytes with stride w * 4 is what libwebp will fill. The decode buffer is
  // released before the status is checked, so it is released on failure too.
  static Result<void, DecodeFailure> decode_into(const WebPData& f, uint8_t* out, size_t w,
                                                 size_t h) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return err(DecodeFailure{"WebP: library mismatch"});
    VP8StatusCode status = WebPGetFeatures(f.bytes, f.size, &config.input);
    if (status != VP8_STATUS_OK) return err(DecodeFailure{status_text(status)});
    if (static_cast<size_t>(config.input.width) != w ||
        static_cast<size_t>(config.input.height) != h) {
      return err(DecodeFailure{"WebP: frame size differs from its header"});
    }
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(w * 4);
    config.output.u.RGBA.size = w * h * 4;
    status = WebPDecode(f.bytes, f.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return err(DecodeFailure{status_text(status)});
    return {};
  }

  std::span<const uint8_t> bytes_;
  WebPDemuxer* demux_ = nullptr;
  WebPIterator frame_{};
  bool has_frame_ = false;
  bool covers_canvas_ = true;
  uint32_t width_ = 0, height_ = 0;
};

}  // namespace

// The bytes are only viewed and must outlive the codec.
std::unique_ptr<Codec> make_webp_codec(std::span<const uint8_t> bytes) {
  return std::make_unique<WebpCodec>(bytes);
}

// libwebp packs versions as major << 16 | minor << 8 | revision, so 0x010203 reads "1.2.3".
std::string webp_library_version() {
  auto text = [](int v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
  };
  return "libwebp-" + text(WebPGetDecoderVersion()) + "+demux-" + text(WebPGetDemuxVersion());
}

}  // namespace quendry::decode
