// Capture time: the date text's strict form and calendar, and which EXIF field is consulted.
#include "engine/pipeline/capture_time.h"

#include <gtest/gtest.h>

#include "engine/pipeline/testing/photo_fixtures.h"

namespace quendry::pipeline {
namespace {

// Nanoseconds per second.
constexpr int64_t kSecond = 1'000'000'000;

// Only "YYYY:MM:DD HH:MM:SS" is accepted, e.g. 1970:01:02 00:00:01 is 86'400 + 1 seconds; 2000 is
// a leap year (divisible by 400) but 1900 is not (divisible by 100 only).
TEST(CaptureTimeTest, DateTextTable) {
  struct Case {
    const char* text;
    std::optional<int64_t> ns;
  };
  // Hour 24, minute 60, second 60, month 0 and day 0 are all refused; 1600 lies about 370 years
  // before 1970, beyond the roughly 292 years a signed 64-bit nanosecond count reaches.
  const Case cases[] = {
      {"1970:01:01 00:00:00", 0},
      {"1970:01:02 00:00:01", 86'401'000'000'000},
      {"2021:02:29 10:00:00", std::nullopt},  // not a leap year
      {"2020:02:29 10:00:00", 1'582'970'400 * kSecond},
      {"2000:02:29 00:00:00", 951'782'400 * kSecond},
      {"1900:02:29 00:00:00", std::nullopt},
      {"2019:07:04 12:30:45.123", 1'562'243'445 * kSecond},  // fraction ignored
      {"2019:07:04 12:30", std::nullopt},
      {"2019-07-04 12:30:45", std::nullopt},
      {"    :  :     :  :  ", std::nullopt},
      {"2019:13:01 00:00:00", std::nullopt},
      {"2019:04:31 00:00:00", std::nullopt},
      {"2019:04:30 24:00:00", std::nullopt},
      {"2019:04:30 23:60:00", std::nullopt},
      {"2019:04:30 23:59:60", std::nullopt},
      {"2019:00:10 00:00:00", std::nullopt},
      {"2019:01:00 00:00:00", std::nullopt},
      {"1969:12:31 23:59:59", -kSecond},
      {"1600:01:01 00:00:00", std::nullopt},  // does not fit 64-bit nanoseconds
      {"2019:07:04T12:30:45", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_exif_datetime(c.text), c.ns) << c.text;
}

// The aggregates fill orientation, original, digitized, then the as-bytes flag; an original that
// parses badly yields no time instead of falling back, while an original stored with a non-ASCII
// type counts as absent and the digitized date is used.
TEST(CaptureTimeTest, OriginalFirstDigitizedOnlyWhenOriginalIsAbsentOrNotAscii) {
  using fixtures::ExifFields;
  struct Case {
    const char* what;
    ExifFields exif;
    std::optional<int64_t> ns;
  };
  const Case cases[] = {
      {"original", {0, "1970:01:02 00:00:01", "1970:01:01 00:00:00"}, 86'401 * kSecond},
      {"digitized when original absent", {0, std::nullopt, "1970:01:01 00:00:05"}, 5 * kSecond},
      {"invalid original is not replaced",
       {0, "2021:02:29 10:00:00", "1970:01:01 00:00:05"},
       std::nullopt},
      {"original of another type",
       {0, "1970:01:02 00:00:01", "1970:01:01 00:00:05", true},
       5 * kSecond},
      {"no dates", {6, std::nullopt, std::nullopt}, std::nullopt},
  };
  // The image only carries the EXIF block; its pixels do not matter here.
  const auto img = fixtures::smooth_image(16, 16, 1);
  for (const auto& c : cases) {
    EXPECT_EQ(capture_time_of(fixtures::encode_jpeg(img, 90, c.exif)), c.ns) << c.what;
  }
  // A JPEG without any EXIF block and an empty byte vector both give no time.
  EXPECT_EQ(capture_time_of(fixtures::encode_jpeg(img, 90)), std::nullopt);
  EXPECT_EQ(capture_time_of(std::vector<uint8_t>{}), std::nullopt);
}

}  // namespace
}  // namespace quendry::pipeline
