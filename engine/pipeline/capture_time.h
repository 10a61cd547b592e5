// The capture time of a photo from its EXIF date texts, read as UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quendry::pipeline {

// "YYYY:MM:DD HH:MM:SS" (only the first 19 bytes count) as nanoseconds since 1970, or nothing
// when the text is malformed, names an impossible date or time, or lies outside what 64-bit
// nanoseconds can hold (before 1677 or after 2262).
std::optional<int64_t> parse_exif_datetime(std::string_view text);

// DateTimeOriginal of the primary image's EXIF directory; DateTimeDigitized only when the first
// is absent or not ASCII (an invalid DateTimeOriginal is not replaced). EXIF problems give
// nothing, never a failure.
std::optional<int64_t> capture_time_of(std::span<const uint8_t> file_bytes);

}  // namespace quendry::pipeline
