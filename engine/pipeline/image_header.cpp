// Header-only reads through the decoder layer's format table.
#include "engine/pipeline/image_header.h"

#include "engine/decode/codec.h"

namespace quendry::pipeline {

// Formats are tried in the table's order. The first one whose sniff accepts the bytes decides the
// result, even when its header read then fails.
Result<ImageDimensions, decode::DecodeFailure> read_image_dimensions(
    std::span<const uint8_t> bytes) {
  for (const decode::Format& f : decode::formats()) {
    if (!f.sniff(bytes)) continue;
    std::unique_ptr<decode::Codec> codec = f.make(bytes);
    // A null codec from make is reported as running out of memory.
    if (!codec) return err(decode::DecodeFailure{"out of memory creating the decoder"});
    auto info = codec->read_info();
    if (!info.ok()) return err(std::move(info).error());
    return ImageDimensions{info->width, info->height};
  }
  // Reached only when no format accepted the bytes. An empty span gets its own message.
  return err(decode::DecodeFailure{bytes.empty() ? "the image is empty (0 bytes)"
                                                 : "the image format could not be determined"});
}

}  // namespace quendry::pipeline
