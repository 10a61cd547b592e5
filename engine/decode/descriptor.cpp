// The canonical-decode descriptor text.
#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"

namespace quendry::decode {

// Bump a component's revision whenever its output bytes can change: the glue (format table,
// conversions to RGBA8, compositing, order of steps), our BMP decoder, our EXIF reader, or our
// resize. The libraries' versions are read from the libraries themselves.
const std::string& canonical_decode_descriptor() {
  static const std::string text =
      "brevalith-canonicalize/1: glue/1 rgba8 srgb composite-black tent32x32 limit512MiB"
      " jpeg=" +
      jpeg_library_version() +             //
      " png=" + png_library_version() +    //
      " gif=" + gif_library_version() +    //
      " webp=" + webp_library_version() +  //
      " tiff=" + tiff_library_version() +  //
      " bmp=quendry-bmp/1"
      " icc=lcms2-" +
      lcms_library_version() +
      "-perceptual"
      " exif=quendry-exif/1"
      " resize=quendry-tent/1";
  return text;
}

}  // namespace quendry::decode
