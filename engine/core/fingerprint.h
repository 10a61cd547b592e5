// The perceptual fingerprint of a canonical 32 x 32 RGBA image, its four rotations, the
// featureless guard and the two match predicates. Pure functions, no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quendry::core {

// The descriptor that names the algorithm; stored as the cache's algo_version.
inline constexpr const char FINGERPRINT_DESCRIPTOR[] =
    "brevalith-fp/1: decode32 grid9 bits128 dist-identical12 dist-similar16 color-strict12 "
    "color-loose28 texture-floor4 min-bit-mix12 guard=rotation-min strict-lt";

inline constexpr size_t kCanonicalBytes = 4096;  // 32 x 32 x RGBA

struct Fingerprint {
  std::array<uint32_t, 4> bits{};  // words 0-1 horizontal bits, 2-3 vertical bits
  double texture = 0;
  double sharpness = 0;
  std::array<uint8_t, 12> color_sig{};  // R G B of quadrants TL, TR, BL, BR

  bool operator==(const Fingerprint&) const = default;
};

// Index = quarter turns clockwise: 0, 90, 180, 270 degrees.
using RotationSet = std::array<Fingerprint, 4>;

Fingerprint fingerprint_rgba32(std::span<const uint8_t> rgba);
std::array<uint8_t, kCanonicalBytes> rotate90_cw(std::span<const uint8_t> rgba);
RotationSet fingerprint_all_rotations(std::span<const uint8_t> rgba);

// min(p, 128 - p) over the set-bit count p of one fingerprint.
uint32_t bit_mix(const Fingerprint& fp);
// The smallest bit mix and the smallest texture of the four rotations.
uint32_t bit_mix_guard(const RotationSet& set);
double texture_guard(const RotationSet& set);
bool is_featureless(const RotationSet& set);

bool is_identical(const Fingerprint& a, bool a_featureless, const Fingerprint& b,
                  bool b_featureless);
bool is_similar(const Fingerprint& a, bool a_featureless, const Fingerprint& b, bool b_featureless);

}  // namespace quendry::core
