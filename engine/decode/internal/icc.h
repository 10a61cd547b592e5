// A built ICC-to-sRGB transform that can be applied row by row (the streaming canonical decode
// converts each row as it is decoded).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace quendry::decode {

class SrgbTransform {
 public:
  // Null when the profile does not parse or no transform to sRGB can be built from it.
  static std::unique_ptr<SrgbTransform> from_profile(std::span<const uint8_t> icc_profile);
  ~SrgbTransform();
  SrgbTransform(const SrgbTransform&) = delete;
  SrgbTransform& operator=(const SrgbTransform&) = delete;

  // RGBA8 in place, perceptual intent, alpha untouched.
  void apply(std::span<uint8_t> rgba) const;

 private:
  explicit SrgbTransform(void* transform) : transform_(transform) {}
  void* transform_;
};

}  // namespace quendry::decode
