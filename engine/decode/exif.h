// Our bounded EXIF reader: finds the EXIF (TIFF-structured) block in a JPEG, TIFF, PNG, WebP or
// HEIF file and reads single fields of its primary image directory or its Exif directory.
// Every offset is checked against the block; nothing is allocated beyond the result text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quendry::decode::exif {

// The TIFF-structured EXIF block (starting at its "II"/"MM" byte-order mark), or empty.
std::span<const uint8_t> find_exif_block(std::span<const uint8_t> file);

// Orientation (tag 0x0112) of IFD0 in an EXIF block: 1-8, or 1 when unusable.
uint8_t orientation_of_block(std::span<const uint8_t> block);

enum class Directory { Primary, Exif };

inline constexpr uint16_t kTagDateTime = 0x0132;
inline constexpr uint16_t kTagDateTimeOriginal = 0x9003;
inline constexpr uint16_t kTagDateTimeDigitized = 0x9004;

// An ASCII field of IFD0 or of the Exif sub-directory, up to its first NUL; nullopt when the
// block, the directory or the field is missing or the field is not ASCII.
std::optional<std::string> ascii_field_of_block(std::span<const uint8_t> block, Directory dir,
                                                uint16_t tag);
std::optional<std::string> read_ascii_field(std::span<const uint8_t> file, Directory dir,
                                            uint16_t tag);

}  // namespace quendry::decode::exif
