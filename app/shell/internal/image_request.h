// What the thumb and preview schemes make of a request path, and the placeholder pictures they
// answer when no rendering is to be had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quendry::shell {

enum class ImageKind { Thumbnail, Preview };

// The request path with every leading "/" removed; nothing is decoded.
std::string_view id_text_of_path(std::string_view path);

// An optional "+" then one or more ASCII digits, within 64 bits; anything else is none.
std::optional<std::uint64_t> parse_item_id(std::string_view id_text);

// FNV-1a (64-bit) of the id text modulo 360; 77 for the empty text.
unsigned placeholder_hue(std::string_view id_text);

// The id text with the five XML special characters as entities, so that any path stays data
// inside the picture.
std::string xml_escaped(std::string_view text);

// The 256 x 256 thumbnail placeholder, coloured by the id text's hue.
std::string thumb_placeholder_svg(std::string_view id_text);
// The 640 x 480 "preview unavailable" picture.
std::string preview_placeholder_svg(std::string_view id_text);

inline constexpr std::string_view kImageCacheControl = "public, max-age=86400";

}  // namespace quendry::shell
