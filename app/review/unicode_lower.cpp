// Full Unicode lower-case mapping through ICU, with an ASCII fast path.
#include "app/review/internal/unicode_lower.h"

#include <cstdint>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include "engine/platform/utf8.h"

namespace quendry::review {
namespace {

// True when every byte is below 0x80, the empty string included.
bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // Text that is ASCII, too long for ICU's int32 length or not valid UTF-8 gets ASCII-only
  // lowering. Other bytes are kept as they are.
  if (is_ascii(text) || text.size() > INT32_MAX || !is_valid_utf8(text)) return ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale applies no language-specific rules, so ß stays ß and the Kelvin sign becomes
  // k.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace quendry::review
