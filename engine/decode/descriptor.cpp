// The canonical-decode descriptor text.
#include <string>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"

namespace quendry::decode {
namespace {

// Our own components. Raise a revision whenever the component's output can change:
// the decode layer (format table, conversions to RGBA8, the order of the steps, the BMP
// decoder, the decode limit), the EXIF reader, and the resize.
constexpr const char* kDecodeLayer = "quendry-decode/1";
constexpr const char* kExifReader = "quendry-exif/1";
constexpr const char* kExactResize = "tent-exact/1";

std::string decode_section() {
  return std::string("decode=") + kDecodeLayer + "+" + std::to_string(kDecodeLimitBytes >> 20) +
         "MiB(jpeg:" + jpeg_library_version() + ",png:" + png_library_version() +
         ",webp:" + webp_library_version() + ",gif:" + gif_library_version() +
         ",bmp:internal,tiff:" + tiff_library_version() +
         ";first-frame,straight-alpha,unoriented,full-image-always-never-thumbnail)";
}

}  // namespace

// The libraries' versions are read from the libraries themselves, so the text follows any
// library upgrade; a cached fingerprint whose stored text differs is decoded again.
const std::string& canonical_decode_descriptor() {
  static const std::string text =
      "brevalith-canonicalize/1: " + decode_section() +
      " | working-space=rgba8-post-decode"
      " | icc=lcms2-" +
      lcms_library_version() +
      ":perceptual(perceptual->sRGB; untagged/unparseable=passthrough; alpha-untouched)"
      " | alpha=straight,composite-black:(x*a+127)/255,A:=255"
      " | orient=exif-0x0112(parser=" +
      kExifReader +
      "):1-8-normalized,container-transforms-ignored,applied-here"
      " | resize=rgba8:" +
      kExactResize + ":32x32:triangle";
  return text;
}

}  // namespace quendry::decode
