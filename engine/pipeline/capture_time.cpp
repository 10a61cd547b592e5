// EXIF capture time.
#include "engine/pipeline/capture_time.h"

#include "engine/decode/exif.h"

namespace quendry::pipeline {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The caller has checked that every byte is a digit; at most four digits keep v far from overflow.
int64_t number(std::string_view t, size_t pos, size_t len) {
  int64_t v = 0;
  for (size_t k = pos; k < pos + len; ++k) v = v * 10 + (t[k] - '0');
  return v;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Moving January and February to the end of the previous year puts the leap day last in each
  // era. Traced: 1970-01-01 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<int64_t> parse_exif_datetime(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  // Colons at 4, 7, 13 and 16 and a space at 10; every other position up to 19 must be a digit.
  // Bytes after the 19th are ignored.
  for (size_t k = 0; k < 19; ++k) {
    char c = text[k];
    bool ok = (k == 4 || k == 7 || k == 13 || k == 16) ? c == ':'
              : k == 10                                ? c == ' '
                                                       : is_digit(c);
    if (!ok) return std::nullopt;
  }
  const int64_t year = number(text, 0, 4), month = number(text, 5, 2), day = number(text, 8, 2);
  const int64_t hour = number(text, 11, 2), minute = number(text, 14, 2),
                second = number(text, 17, 2);
  static constexpr int64_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // February 29 passes only in leap years, so "2023:02:29 00:00:00" gives nothing.
  const int64_t month_days = month == 2 && leap(year) ? 29 : kMonthDays[month - 1];
  if (day < 1 || day > month_days) return std::nullopt;
  const int64_t seconds =
      days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  int64_t ns = 0;
  // Four-digit years keep seconds in range; only the nanosecond product can overflow, as for year
  // 2263.
  if (__builtin_mul_overflow(seconds, int64_t{1'000'000'000}, &ns)) return std::nullopt;
  return ns;
}

std::optional<int64_t> capture_time_of(std::span<const uint8_t> file_bytes) {
  namespace exif = decode::exif;
  std::span<const uint8_t> block = exif::find_exif_block(file_bytes);
  if (block.empty()) return std::nullopt;
  auto text = exif::ascii_field_of_block(block, exif::Directory::Exif, exif::kTagDateTimeOriginal);
  // DateTimeDigitized is read only when no ASCII DateTimeOriginal is found. An Original that fails
  // to parse is not replaced.
  if (!text)
    text = exif::ascii_field_of_block(block, exif::Directory::Exif, exif::kTagDateTimeDigitized);
  if (!text) return std::nullopt;
  return parse_exif_datetime(*text);
}

}  // namespace quendry::pipeline
