// libFuzzer target: the EXIF date text parser. Whatever it accepts must be the date and time the
// text names: converting the answer back gives the first 19 bytes of the text again.
// links: quendry_pipeline
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/pipeline/capture_time.h"

namespace {

// Proleptic Gregorian (year, month, day) of a day count since 1970-01-01.
void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<int64_t> ns = quendry::pipeline::parse_exif_datetime(text);
  if (!ns) return 0;
  if (*ns % 1'000'000'000 != 0) __builtin_trap();
  const int64_t seconds = *ns / 1'000'000'000;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y = 0, m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char back[32];
  std::snprintf(back, sizeof back, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  if (text.substr(0, 19) != std::string_view(back)) __builtin_trap();
  return 0;
}
