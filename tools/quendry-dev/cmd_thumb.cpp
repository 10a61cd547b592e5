// `quendry-dev thumb FILE --settings DIR ...` and `quendry-dev trim-cache DIR`: one rendering
// through the thumbnail or preview cache, and one trim of a cache folder, as JSON.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/backends/thumbs/cache_trim.h"
#include "app/backends/thumbs/image_cache.h"
#include "engine/core/file_identity.h"
#include "engine/platform/hex.h"
#include "engine/platform/json_text.h"
#include "engine/platform/sha256.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

// One usage text serves both the error message and the registration, so the two cannot drift
// apart.
constexpr const char* kThumbUsage =
    "FILE --settings DIR [--preview] [--identity ID,SIZE,MTIME_NS] [--miss] "
    "[--dump-rgba OUT.pam]";

// Exit status 2 marks bad arguments, apart from the 1 that run_thumb returns when no bytes come
// back.
int thumb_usage() {
  std::fprintf(stderr, "usage: quendry-dev thumb %s\n", kThumbUsage);
  return 2;
}

// "ID,SIZE,MTIME_NS"; the id may itself hold no comma.
std::optional<thumbs::ThumbSource> parse_identity(const std::string& path, const std::string& v) {
  // Exactly two commas are required: "abc,100,1700" gives a=3, b=7 and no third comma; "abc,100"
  // leaves b at npos and "a,1,2,3" finds a third comma, and both are refused.
  const size_t a = v.find(',');
  const size_t b = a == std::string::npos ? a : v.find(',', a + 1);
  if (b == std::string::npos || v.find(',', b + 1) != std::string::npos) return std::nullopt;
  try {
    size_t used_size = 0, used_mtime = 0;
    thumbs::ThumbSource s;
    s.path = path;
    s.file_id = v.substr(0, a);
    const std::string size = v.substr(a + 1, b - a - 1), mtime = v.substr(b + 1);
    // stoll throws on text that is not a number or is out of range, which the catch turns into
    // none; the used counts refuse trailing text such as "12x".
    s.size_bytes = std::stoll(size, &used_size);
    s.mtime_ns = std::stoll(mtime, &used_mtime);
    if (used_size != size.size() || used_mtime != mtime.size()) return std::nullopt;
    return s;
  } catch (...) {
    return std::nullopt;
  }
}

// The identity the scan would record, or none when it has no stable file id.
std::optional<thumbs::ThumbSource> scanned_identity(const std::string& path) {
  // A failed stat or a missing file id yields none, and run_thumb then renders nothing instead of
  // failing on arguments.
  auto id = core::stat_file_identity(path);
  if (!id.ok() || !id->file_id) return std::nullopt;
  return thumbs::ThumbSource{id->path, *id->file_id, static_cast<int64_t>(id->size_bytes),
                             id->mtime_ns};
}

// Writes a PAM header then the raw RGBA bytes; the file is closed even after a short write, and
// the result is false if opening, writing or closing fails.
bool write_pam(const std::string& path, const decode::RgbaImage& picture) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
               picture.width(), picture.height());
  const bool ok = std::fwrite(picture.data(), 1, picture.size_bytes(), f) == picture.size_bytes();
  return std::fclose(f) == 0 && ok;
}

// None, and any value not listed, print as "none".
const char* outcome_text(thumbs::RenderOutcome o) {
  switch (o) {
    case thumbs::RenderOutcome::Hit:
      return "hit";
    case thumbs::RenderOutcome::Rendered:
      return "rendered";
    case thumbs::RenderOutcome::RenderedUnstored:
      return "rendered_unstored";
    case thumbs::RenderOutcome::None:
      break;
  }
  return "none";
}

int run_thumb(const std::vector<std::string>& args) {
  std::optional<std::string> file, settings, identity, dump;
  bool preview = false;
  thumbs::RenderOptions options;
  // An option missing its value, any other "--" argument, or a second file name ends in the usage
  // message.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--settings" && has_value) {
      settings = args[++i];
    } else if (a == "--identity" && has_value) {
      identity = args[++i];
    } else if (a == "--dump-rgba" && has_value) {
      dump = args[++i];
    } else if (a == "--preview") {
      preview = true;
    } else if (a == "--miss") {
      // --miss skips reading the cache but still sends the render through render_image.
      options.read_cache = false;
    } else if (a.starts_with("--") || file) {
      return thumb_usage();
    } else {
      file = a;
    }
  }
  if (!file || !settings) return thumb_usage();
  std::optional<thumbs::ThumbSource> source =
      identity ? parse_identity(*file, *identity) : scanned_identity(*file);
  // A malformed --identity is an argument error, while a file the stat cannot identify continues
  // with no source.
  if (identity && !source) return thumb_usage();

  const thumbs::Rendering& rendering = preview ? thumbs::kPreview : thumbs::kThumbnail;
  // Previews and thumbnails keep separate cache folders under the settings folder.
  const std::string folder = *settings + (preview ? "/previews" : "/thumbs");
  bool dump_failed = false;
  if (dump) {
    // The callback captures dump_failed by reference, so each picture handed to it overwrites the
    // flag with that write's result.
    options.on_picture = [&](const decode::RgbaImage& p) { dump_failed = !write_pam(*dump, p); };
  }
  OrderedJson j;
  thumbs::RenderAnswer answer;
  if (source) {
    const std::string key = thumbs::cache_key(rendering, *source);
    j["key"] = key;
    answer = thumbs::render_image(rendering, *source, folder, options);
    j["file"] = answer.file;
  } else {
    j["key"] = nullptr;  // no identity to key by: nothing to render
    j["file"] = nullptr;
  }
  j["outcome"] = outcome_text(answer.outcome);
  if (answer.bytes) {
    const auto& b = *answer.bytes;
    j["bytes"] = b.size();
    // The digest covers the returned bytes and all 32 bytes of the SHA-256 are printed in
    // lowercase hex.
    j["sha256"] = hex_lower(sha256({reinterpret_cast<const char*>(b.data()), b.size()}).data(), 32);
  } else {
    j["bytes"] = 0;
    j["sha256"] = nullptr;
  }
  std::printf("%s\n", json_dump(j).c_str());
  if (dump_failed) std::fprintf(stderr, "cannot write %s\n", dump->c_str());
  // Success needs both returned bytes and, when a dump was asked for, a write that did not fail.
  return answer.bytes && !dump_failed ? 0 : 1;
}

// Takes exactly one folder argument; anything else is a usage error with status 2.
int run_trim_cache(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: quendry-dev trim-cache DIR\n");
    return 2;
  }
  // The deleted count and the bytes left after trimming are printed as they come back, and the
  // command always exits 0.
  const thumbs::TrimReport report = thumbs::trim_cache_folder(args[0]);
  OrderedJson j;
  j["deleted"] = report.deleted;
  j["remaining_bytes"] = report.remaining_bytes;
  std::printf("%s\n", json_dump(j).c_str());
  return 0;
}

Registrar thumb_cmd{{"thumb", kThumbUsage, run_thumb}};
Registrar trim_cache_cmd{{"trim-cache", "DIR", run_trim_cache}};

}  // namespace
}  // namespace quendry::dev
