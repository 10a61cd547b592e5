// Fuzzes the dismissal file reader: any bytes give a record list or none, never a crash, and an
// accepted list survives its own serialisation unchanged.
// links: quendry_review
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/review/dismiss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = quendry::review::parse_dismissals(text);
  if (!records) return 0;
  auto again = quendry::review::parse_dismissals(quendry::review::serialize_dismissals(*records));
  if (!again || *again != *records) std::abort();
  return 0;
}
