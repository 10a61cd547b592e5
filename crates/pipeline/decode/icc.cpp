// ICC profile to sRGB with Little CMS 2. Each thread has its own lcms context and sRGB profile:
// lcms objects are not shared between threads, and nothing else is kept between calls.
#include <lcms2.h>

#include <algorithm>

#include "crates/pipeline/decode/codec.h"
#include "crates/pipeline/decode/decode.h"

namespace quendry::decode {
namespace {

void ignore_lcms_error(cmsContext, cmsUInt32Number, const char*) {}

class ThreadIcc {
 public:
  ThreadIcc() {
    ctx_ = cmsCreateContext(nullptr, nullptr);
    if (ctx_ == nullptr) return;
    cmsSetLogErrorHandlerTHR(ctx_, ignore_lcms_error);
    srgb_ = cmsCreate_sRGBProfileTHR(ctx_);
  }
  ~ThreadIcc() {
    if (srgb_ != nullptr) cmsCloseProfile(srgb_);
    if (ctx_ != nullptr) cmsDeleteContext(ctx_);
  }
  ThreadIcc(const ThreadIcc&) = delete;
  ThreadIcc& operator=(const ThreadIcc&) = delete;

  cmsContext ctx() const { return ctx_; }
  cmsHPROFILE srgb() const { return srgb_; }

 private:
  cmsContext ctx_ = nullptr;
  cmsHPROFILE srgb_ = nullptr;
};

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};

}  // namespace

bool icc_to_srgb(std::span<const uint8_t> icc_profile, std::span<uint8_t> rgba) {
  thread_local ThreadIcc icc;
  if (icc.ctx() == nullptr || icc.srgb() == nullptr || icc_profile.empty()) return false;
  if (icc_profile.size() > UINT32_MAX) return false;
  std::unique_ptr<void, ProfileCloser> profile(cmsOpenProfileFromMemTHR(
      icc.ctx(), icc_profile.data(), static_cast<cmsUInt32Number>(icc_profile.size())));
  if (!profile) return false;
  // Building the transform reads and checks every tag it needs (curves, matrix or tables,
  // white point); a profile damaged anywhere it matters fails here.
  std::unique_ptr<void, TransformDeleter> xform(
      cmsCreateTransformTHR(icc.ctx(), profile.get(), TYPE_RGBA_8, icc.srgb(), TYPE_RGBA_8,
                            INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA));
  if (!xform) return false;
  // In chunks: the pixel count argument is 32-bit.
  constexpr size_t kChunkPixels = size_t{1} << 20;
  const size_t pixels = rgba.size() / 4;
  for (size_t at = 0; at < pixels; at += kChunkPixels) {
    auto n = static_cast<cmsUInt32Number>(std::min(kChunkPixels, pixels - at));
    cmsDoTransform(xform.get(), rgba.data() + at * 4, rgba.data() + at * 4, n);
  }
  return true;
}

std::string lcms_library_version() {
  int v = cmsGetEncodedCMMversion();  // e.g. 2140 for 2.14
  return std::to_string(v / 1000) + "." + std::to_string(v / 10 % 100);
}

}  // namespace quendry::decode
