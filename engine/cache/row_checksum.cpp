// Row checksum: length-prefixed texts, little-endian integers, optional markers, then blobs.
#include "engine/cache/row_checksum.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace quendry::cache {
namespace {

// Feeds the checksum input to a sink in pieces: small fields gather in a buffer on the stack,
// texts and blobs go straight through, so checking a row allocates nothing.
template <class Sink>
class Serializer {
 public:
  explicit Serializer(Sink& sink) : sink_(sink) {}
  ~Serializer() { flush(); }
  Serializer(const Serializer&) = delete;
  Serializer& operator=(const Serializer&) = delete;

  void u64(uint64_t v) {
    if (n_ + 8 > sizeof buf_) flush();
    for (int i = 0; i < 8; ++i) buf_[n_++] = static_cast<uint8_t>(v >> (8 * i));
  }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void bytes(std::span<const uint8_t> b) {
    u64(b.size());
    if (b.size() <= sizeof buf_ - n_) {
      // An empty field may have no storage at all, and memcpy must not see a null source.
      if (!b.empty()) std::memcpy(buf_ + n_, b.data(), b.size());
      n_ += b.size();
      return;
    }
    flush();
    sink_(b);
  }
  void text(std::string_view t) { bytes({reinterpret_cast<const uint8_t*>(t.data()), t.size()}); }
  void opt_text(const std::optional<std::string_view>& t) {
    marker(t.has_value());
    if (t) text(*t);
  }
  void opt_i64(const std::optional<int64_t>& v) {
    marker(v.has_value());
    if (v) i64(*v);
  }

 private:
  void marker(bool present) {
    if (n_ == sizeof buf_) flush();
    buf_[n_++] = present ? 1 : 0;
  }
  void flush() {
    if (n_ > 0) sink_(std::span<const uint8_t>(buf_, n_));
    n_ = 0;
  }
  Sink& sink_;
  uint8_t buf_[256];
  size_t n_ = 0;
};

template <class Sink>
void serialize(const RowFields& r, Sink& sink) {
  Serializer<Sink> s(sink);
  s.text(r.path);
  s.opt_text(r.file_id);
  s.i64(r.size_bytes);
  s.i64(r.mtime_ns);
  s.text(r.pipeline_id);
  s.text(r.algo_version);
  s.text(r.scan_state);
  s.opt_text(r.error);
  s.opt_i64(r.orientation);
  s.opt_i64(r.icc_converted);
  s.i64(r.authoritative);
  s.opt_i64(r.bit_mix_guard);
  s.opt_i64(r.image_featureless);
  s.opt_i64(r.width);
  s.opt_i64(r.height);
  s.opt_i64(r.captured_ns);
  if (r.blobs) {
    s.bytes(r.blobs->fp_rotations);
    s.bytes(r.blobs->color_sig);
    s.bytes(r.blobs->texture);
    s.bytes(r.blobs->sharpness);
    s.bytes(r.blobs->texture_guard);
  }
}

}  // namespace

uint32_t row_checksum(const RowFields& row) {
  uLong crc = crc32(0L, Z_NULL, 0);
  auto sink = [&crc](std::span<const uint8_t> piece) {
    // zlib takes a 32-bit length; rows are far smaller, but feed it in pieces all the same.
    while (!piece.empty()) {
      const size_t n = std::min<size_t>(piece.size(), 1u << 30);
      crc = crc32(crc, piece.data(), static_cast<uInt>(n));
      piece = piece.subspan(n);
    }
  };
  serialize(row, sink);
  return static_cast<uint32_t>(crc);
}

size_t row_checksum_input_size(const RowFields& row) {
  size_t size = 0;
  auto sink = [&size](std::span<const uint8_t> piece) { size += piece.size(); };
  serialize(row, sink);
  return size;
}

}  // namespace quendry::cache
