// Request paths of the image schemes and their placeholder pictures.
#include "app/shell/internal/image_request.h"

#include <fmt/format.h>

namespace quendry::shell {

// "//42" gives "42", while "/" and "" give an empty view. The result points into `path`, so `path`
// must outlive it.
std::string_view id_text_of_path(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view{} : path.substr(first);
}

// "+42" gives 42 and "007" gives 7, while "+", "" and "4a" give none. Overflow is checked before
// multiplying: "18446744073709551615" is accepted and "18446744073709551616" gives none.
std::optional<std::uint64_t> parse_item_id(std::string_view id_text) {
  if (!id_text.empty() && id_text.front() == '+') id_text.remove_prefix(1);
  if (id_text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : id_text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The start value and multiplier are the FNV-1a offset basis and prime. Equal texts always give
// the same hue in 0–359, so a placeholder keeps its colour across requests.
unsigned placeholder_hue(std::string_view id_text) {
  if (id_text.empty()) return 77;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : id_text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return static_cast<unsigned>(hash % 360);
}

// Only the five listed characters change; every other byte passes through, so the output is never
// shorter than the input.
std::string xml_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The hue fills {0} in three shades of one colour, and the escaped id text fills {1} as the "#id"
// caption.
std::string thumb_placeholder_svg(std::string_view id_text) {
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256'>"
      "<rect width='256' height='256' fill='hsl({0},55%,52%)'/>"
      "<rect x='24' y='24' width='208' height='160' fill='hsl({0},65%,72%)'/>"
      "<circle cx='76' cy='72' r='20' fill='hsl({0},70%,88%)'/>"
      "<text x='128' y='228' font-family='sans-serif' font-size='20' fill='white' "
      "text-anchor='middle'>#{1}</text></svg>",
      placeholder_hue(id_text), xml_escaped(id_text));
}

// The colours are fixed; only the escaped caption depends on the request.
std::string preview_placeholder_svg(std::string_view id_text) {
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='640' height='480'>"
      "<rect width='640' height='480' fill='#4b5563'/>"
      "<rect x='32' y='32' width='576' height='360' fill='#6b7280'/>"
      "<text x='320' y='220' font-family='sans-serif' font-size='28' fill='white' "
      "text-anchor='middle'>preview unavailable</text>"
      "<text x='320' y='440' font-family='sans-serif' font-size='16' fill='#d1d5db' "
      "text-anchor='middle'>#{}</text></svg>",
      xml_escaped(id_text));
}

}  // namespace quendry::shell
