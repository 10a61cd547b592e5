// Row checksum: length-prefixed texts, little-endian integers, optional markers, then blobs.
#include "engine/cache/row_checksum.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace quendry::cache {
namespace {

class Serializer {
 public:
  Serializer() { buf_.reserve(512); }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void bytes(std::span<const uint8_t> b) {
    u64(b.size());
    buf_.insert(buf_.end(), b.begin(), b.end());
  }
  void text(std::string_view t) { bytes({reinterpret_cast<const uint8_t*>(t.data()), t.size()}); }
  void opt_text(const std::optional<std::string_view>& t) {
    buf_.push_back(t ? 1 : 0);
    if (t) text(*t);
  }
  void opt_i64(const std::optional<int64_t>& v) {
    buf_.push_back(v ? 1 : 0);
    if (v) i64(*v);
  }
  const std::vector<uint8_t>& data() const { return buf_; }

 private:
  std::vector<uint8_t> buf_;
};

Serializer serialize(const RowFields& r) {
  Serializer s;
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
  return s;
}

}  // namespace

uint32_t row_checksum(const RowFields& row) {
  Serializer s = serialize(row);
  const auto& d = s.data();
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length; rows are far smaller, but feed it in pieces all the same.
  size_t off = 0;
  while (off < d.size()) {
    size_t n = std::min<size_t>(d.size() - off, 1u << 30);
    crc = crc32(crc, d.data() + off, static_cast<uInt>(n));
    off += n;
  }
  return static_cast<uint32_t>(crc);
}

size_t row_checksum_input_size(const RowFields& row) {
  return serialize(row).data().size();
}

}  // namespace quendry::cache
