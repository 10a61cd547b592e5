// ICC profile to sRGB with Little CMS 2. Each thread has its own lcms context and sRGB profile:
// lcms contexts are not shared between threads, and nothing else is kept between calls.
#include <lcms2.h>

#include <algorithm>

#include "engine/decode/decode.h"
#include "engine/decode/internal/codec.h"
#include "engine/decode/internal/icc.h"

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
}  // namespace

std::unique_ptr<SrgbTransform> SrgbTransform::from_profile(std::span<const uint8_t> icc_profile) {
  thread_local ThreadIcc icc;
  if (icc.ctx() == nullptr || icc.srgb() == nullptr || icc_profile.empty()) return nullptr;
  if (icc_profile.size() > UINT32_MAX) return nullptr;
  std::unique_ptr<void, ProfileCloser> profile(cmsOpenProfileFromMemTHR(
      icc.ctx(), icc_profile.data(), static_cast<cmsUInt32Number>(icc_profile.size())));
  if (!profile) return nullptr;
  // Building the transform reads and checks every tag it needs (curves, matrix or tables,
  // white point); a profile damaged anywhere it matters fails here.
  cmsHTRANSFORM xform = cmsCreateTransformTHR(icc.ctx(), profile.get(), TYPE_RGBA_8, icc.srgb(),
                                              TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
  if (xform == nullptr) return nullptr;
  return std::unique_ptr<SrgbTransform>(new SrgbTransform(xform));
}

SrgbTransform::~SrgbTransform() {
  cmsDeleteTransform(transform_);
}

void SrgbTransform::apply(std::span<uint8_t> rgba) const {
  // In chunks: the pixel count argument is 32-bit.
  constexpr size_t kChunkPixels = size_t{1} << 20;
  const size_t pixels = rgba.size() / 4;
  for (size_t at = 0; at < pixels; at += kChunkPixels) {
    auto n = static_cast<cmsUInt32Number>(std::min(kChunkPixels, pixels - at));
    cmsDoTransform(transform_, rgba.data() + at * 4, rgba.data() + at * 4, n);
  }
}

bool icc_to_srgb(std::span<const uint8_t> icc_profile, std::span<uint8_t> rgba) {
  std::unique_ptr<SrgbTransform> xform = SrgbTransform::from_profile(icc_profile);
  if (!xform) return false;
  xform->apply(rgba);
  return true;
}

// Little CMS encodes major, minor and patch as M * 1000 + m * 10 + p: 2140 is 2.14, 2131 is
// 2.13.1. A patch release changes the text too; a zero patch is not written.
std::string lcms_version_text(int encoded) {
  std::string text = std::to_string(encoded / 1000) + "." + std::to_string(encoded / 10 % 100);
  if (encoded % 10 != 0) text += "." + std::to_string(encoded % 10);
  return text;
}

std::string lcms_library_version() {
  return lcms_version_text(cmsGetEncodedCMMversion());
}

}  // namespace quendry::decode
