// Demonstration photos: four unrelated scenes, and near-duplicates of them made the ways a real
// library gets them (re-saved smaller and lower quality, converted to PNG, turned by the camera
// with an EXIF tag, an edited copy in another format), plus one damaged file.
#include "tools/quendry-dev/demo_folder.h"

#include <filesystem>
#include <system_error>

#include "engine/decode/decode.h"
#include "engine/decode/testing/image_gen.h"

namespace quendry::dev {
namespace {

namespace gen = decode::testing;

gen::Rgba turned_for_exif_6(const gen::Rgba& upright) {
  // Stored so that turning 90 degrees clockwise shows the upright picture.
  decode::RgbaImage img = decode::RgbaImage::allocate(upright.width, upright.height);
  std::copy(upright.px.begin(), upright.px.end(), img.data());
  decode::RgbaImage stored = decode::apply_orientation(img, 8);
  return gen::Rgba{stored.width(), stored.height(),
                   gen::Bytes(stored.data(), stored.data() + stored.size_bytes())};
}

}  // namespace

int make_demo_folder(const std::string& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir) / "trip" / "edited", ec);
  if (ec) {
    error = ec.message();
    return -1;
  }
  const gen::Rgba beach = gen::scene(1024, 768, 1), hills = gen::scene(1024, 768, 2);
  const gen::Rgba harbour = gen::scene(800, 800, 3), market = gen::scene(768, 1024, 4);
  const gen::Bytes exif6 = gen::exif_block(true, {gen::orientation_short(true, 6)});
  struct File {
    const char* name;
    gen::Bytes bytes;
  } files[] = {
      {"beach.jpg", gen::encode_jpeg(beach, {.quality = 92})},
      {"beach-small.jpg", gen::encode_jpeg(gen::scaled(beach, 640, 480), {.quality = 70})},
      {"trip/beach.png", gen::encode_png(beach, {.color = gen::PngColor::Rgb})},
      {"hills.jpg", gen::encode_jpeg(hills, {.quality = 90, .progressive = true})},
      {"trip/hills-camera-turned.jpg",
       gen::encode_jpeg(turned_for_exif_6(hills), {.quality = 88, .exif = exif6})},
      {"harbour.webp", gen::encode_webp(harbour, {.lossless = false})},
      {"trip/edited/harbour.tif", gen::encode_tiff(gen::scaled(harbour, 600, 600))},
      {"market.bmp", gen::encode_bmp24(market)},
      {"trip/market.gif",
       [&] {
         // A 6-level-per-channel palette version of the market scene.
         const gen::Rgba m = gen::scaled(market, 384, 512);
         std::vector<uint8_t> palette;
         for (int r = 0; r < 6; ++r)
           for (int g = 0; g < 6; ++g)
             for (int b = 0; b < 6; ++b)
               palette.insert(palette.end(), {uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
         gen::GifFrame f{0, 0, m.width, m.height, {}, false, -1};
         for (size_t i = 0; i < m.px.size(); i += 4) {
           auto q = [&](size_t c) { return (m.px[i + c] * 5 + 127) / 255; };
           f.indices.push_back(static_cast<uint8_t>(q(0) * 36 + q(1) * 6 + q(2)));
         }
         return gen::encode_gif(m.width, m.height, palette, {f});
       }()},
      {"broken.jpg",
       [&] {
         gen::Bytes b = gen::encode_jpeg(beach);
         b.resize(b.size() / 3);
         return b;
       }()},
  };
  int written = 0;
  for (const File& f : files) {
    if (!gen::write_file((std::filesystem::path(dir) / f.name).string(), f.bytes)) {
      error = std::string("cannot write ") + f.name;
      return -1;
    }
    ++written;
  }
  return written;
}

}  // namespace quendry::dev
