// canonicalize: decode, convert from the embedded profile, composite on black, resize to
// 32 x 32 with the tent filter, turn by the EXIF orientation. Codecs that deliver rows one by
// one feed the resize directly, so a 12 MP photo never exists at full size in RGBA.
#include <algorithm>
#include <cstring>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"
#include "engine/decode/internal/icc.h"
#include "engine/decode/resize.h"

namespace quendry::decode {
namespace {

// (C * A + 127) div 255 for every pixel with A < 255; alpha becomes 255 everywhere.
void composite_on_black(uint8_t* p, size_t bytes) {
  for (size_t i = 0; i < bytes; i += 4) {
    const unsigned a = p[i + 3];
    if (a != 255) {
      for (size_t c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>((p[i + c] * a + 127) / 255);
      p[i + 3] = 255;
    }
  }
}

// Per row, in the order of the whole-image steps: profile, compositing, then the resize. RGB
// rows (3 bytes a pixel) are for opaque pictures without a profile: only the resize applies.
class CanonicalRows final : public RowSink {
 public:
  CanonicalRows(const ImageInfo& info, const SrgbTransform* icc, uint32_t channels = 4)
      : icc_(icc),
        has_alpha_(info.has_alpha),
        row_bytes_(size_t{info.width} * channels),
        // No more slots than the picture has rows: a batch of a very wide picture one row high
        // would otherwise take eight times its own pixels.
        slots_(row_bytes_ * std::min<size_t>(TentResizer::kRowBatch, info.height)),
        resize_(info.width, info.height, kCanonicalSide, kCanonicalSide, channels) {}

  // Decoded rows land in the next free slot and go to the resize a batch at a time.
  uint8_t* row(uint32_t) override { return &slots_[pending_ * row_bytes_]; }
  void done(uint32_t y) override { process(y, &slots_[pending_ * row_bytes_]); }
  // Row y at px (a slot, or a row of a whole image that outlives the batch).
  void process(uint32_t y, uint8_t* px) {
    if (icc_ != nullptr) icc_->apply({px, row_bytes_});
    if (has_alpha_) composite_on_black(px, row_bytes_);
    ys_[pending_] = y;
    rows_[pending_] = px;
    if (++pending_ == TentResizer::kRowBatch) flush();
  }
  // Hands the pending rows to the resize: due before rows given to process() go away.
  void flush() {
    resize_.add_rows(ys_, rows_, pending_);
    pending_ = 0;
  }
  std::vector<uint8_t> finish() {
    flush();
    return resize_.finish();
  }

 private:
  const SrgbTransform* icc_;
  bool has_alpha_;
  size_t row_bytes_;
  std::vector<uint8_t> slots_;
  uint32_t ys_[TentResizer::kRowBatch] = {};
  const uint8_t* rows_[TentResizer::kRowBatch] = {};
  size_t pending_ = 0;
  TentResizer resize_;
};

}  // namespace

Result<CanonicalImage, DecodeFailure> canonicalize(std::span<const uint8_t> bytes,
                                                   Orientation apply_orientation_flag) {
  QUENDRY_TRY_ASSIGN(PreparedDecode p, prepare_decode(bytes));
  std::unique_ptr<SrgbTransform> icc;
  if (!p.icc.empty()) icc = SrgbTransform::from_profile(p.icc);
  const bool rgb_rows = icc == nullptr && !p.info.has_alpha && p.codec->streams_rgb_rows();
  CanonicalRows rows(p.info, icc.get(), rgb_rows ? 3 : 4);
  if (rgb_rows) {
    QUENDRY_TRY(p.codec->decode_rgb_rows(rows));
  } else if (p.codec->streams_rows()) {
    QUENDRY_TRY(p.codec->decode_rows(rows));
  } else {
    RgbaImage full = RgbaImage::allocate(p.info.width, p.info.height);
    if (full.empty()) return err(DecodeFailure{"out of memory for the pixel buffer"});
    QUENDRY_TRY(decode_prepared(p, full));
    for (uint32_t y = 0; y < full.height(); ++y) rows.process(y, full.data() + y * full.stride());
    rows.flush();
  }
  CanonicalImage out;
  out.icc_converted = icc != nullptr;
  out.orientation = read_exif_orientation(bytes);
  std::vector<uint8_t> small = rows.finish();
  // Turning before or after the resize gives the same picture: the target is square and the
  // tent weights of an axis depend only on that axis's length, which the turn carries along.
  RgbaImage tmp = RgbaImage::allocate(kCanonicalSide, kCanonicalSide);
  std::memcpy(tmp.data(), small.data(), kCanonicalBytes);
  const uint8_t turn = apply_orientation_flag == Orientation::Apply ? out.orientation : 1;
  RgbaImage turned = apply_orientation(tmp, turn);
  std::memcpy(out.rgba.data(), turned.data(), kCanonicalBytes);
  return out;
}

Result<CanonicalImage, DecodeFailure> canonicalize_oriented(std::span<const uint8_t> bytes) {
  return canonicalize(bytes, Orientation::Apply);
}

}  // namespace quendry::decode
