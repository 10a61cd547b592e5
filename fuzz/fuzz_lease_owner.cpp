// libFuzzer target: the journal's lease_owner text. The entry is the text before the first '|';
// the process id is the decimal number after it (one optional '+'), or 0 when that is not a
// number that fits 32 bits.
// links: quendry_mutate
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/mutate/journal/journal_lease_row.h"

namespace {

// The expected process id, computed independently of the parser.
uint32_t expected_pid(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const quendry::mutate::LeaseHolder h = quendry::mutate::parse_lease_owner(value);
  const size_t bar = value.find('|');
  if (bar == std::string::npos) {
    if (h.owner_entry != value || h.pid != 0) __builtin_trap();
    return 0;
  }
  if (h.owner_entry != value.substr(0, bar)) __builtin_trap();
  if (h.pid != expected_pid(std::string_view(value).substr(bar + 1))) __builtin_trap();
  return 0;
}
