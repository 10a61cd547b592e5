// Our two resizes for RGBA8. The separable triangle (tent) resize of the canonical decode: the
// filter's support grows with the reduction ratio in each direction, so every source pixel
// contributes when shrinking; rows can be fed as they are decoded, in any order, so the
// full-size image need never exist. And the area average of thumbnails and previews.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendry::decode {

class RgbaImage;

class TentResizer {
 public:
  // Rows arrive with `channels` bytes per pixel: 4 (RGBA8) or 3 (RGB8, taken as opaque).
  TentResizer(uint32_t width, uint32_t height, uint32_t out_w, uint32_t out_h,
              uint32_t channels = 4);
  // An upper bound of what a resizer of these sizes holds: the weights (about two per source
  // pixel of each axis when shrinking) and the accumulators.
  static uint64_t scratch_bytes(uint32_t width, uint32_t height, uint32_t out_w, uint32_t out_h);
  // Adds source row y (width pixels); each row exactly once, in any order.
  void add_row(uint32_t y, const uint8_t* row);
  // Up to kRowBatch rows at once (rows[i] is row ys[i]), with the result of adding them one
  // by one in this order but fewer passes over the sums.
  static constexpr size_t kRowBatch = 8;
  void add_rows(const uint32_t* ys, const uint8_t* const* rows, size_t count);
  // The out_w x out_h RGBA8 result (alpha 255 for RGB input).
  std::vector<uint8_t> finish() const;

 private:
  struct Taps {
    uint32_t first = 0;          // first source index
    std::vector<float> weights;  // normalised, for first, first + 1, ...
  };
  static std::vector<Taps> axis_taps(uint32_t in, uint32_t out);
  void reduce_row(const float* row, float* out) const;
  void reduce_row(const uint8_t* row, float* out) const;

  uint32_t width_, height_, out_w_, out_h_, channels_;
  bool vertical_first_;
  std::vector<Taps> htaps_;
  std::vector<Taps> vtaps_;
  double scale_ = 1;    // height / out_h
  uint32_t reach_ = 1;  // output rows either side of a source row's own that it may feed
  // Vertical first: out_h rows of width * channels sums. Otherwise: height rows of
  // out_w * channels sums.
  std::vector<float> acc_;
  struct BatchTarget {
    size_t out_row;
    std::array<float, kRowBatch> weights;
  };
  std::vector<BatchTarget> batch_;  // add_rows' output rows, kept to reuse their memory
  std::vector<float> spare_;
};

// The whole-image form: width x height RGBA8 (row stride `stride` bytes) to out_w x out_h,
// ignoring the aspect ratio.
std::vector<uint8_t> resize_triangle(const uint8_t* src, uint32_t width, uint32_t height,
                                     size_t stride, uint32_t out_w, uint32_t out_h);

// The area average: each output pixel is the mean of the source pixels it covers, a pixel
// covered in part counting by the part covered; along an axis that grows, the two nearest
// source pixels are blended linearly instead. Each channel, alpha included, is averaged on its
// own (straight, not premultiplied). An empty image when memory runs out.
RgbaImage resize_area(const RgbaImage& src, uint32_t out_w, uint32_t out_h);

}  // namespace quendry::decode
