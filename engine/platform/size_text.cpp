// Size texts, rounded exactly.
#include "engine/platform/size_text.h"

#include <charconv>

namespace quendry {
namespace {

// __extension__ keeps -Wpedantic quiet about the compiler's built-in 128-bit type.
__extension__ typedef unsigned __int128 UInt128;

void append_int(std::string& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// The size is first converted to a double, as the text has always shown it; dividing that by 1024
// is exact, so the value written is the double's integer over 1024^divisions, here rounded to one
// decimal half to even by integer arithmetic, exactly as printf's "%.1f" rounds the same value.
void append_size(std::string& out, uint64_t bytes) {
  if (bytes < 1024) {
    append_int(out, bytes);
    out += " B";
    return;
  }
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  const auto whole = static_cast<UInt128>(static_cast<double>(bytes));
  int divisions = 1;
  while (divisions < 4 && whole >> (10 * (divisions + 1)) != 0) ++divisions;
  const int shift = 10 * divisions;
  const UInt128 scaled = whole * 10;
  auto tenths = static_cast<uint64_t>(scaled >> shift);
  const UInt128 rest = scaled & ((static_cast<UInt128>(1) << shift) - 1);
  const UInt128 half = static_cast<UInt128>(1) << (shift - 1);
  if (rest > half || (rest == half && tenths % 2 == 1)) ++tenths;
  append_int(out, tenths / 10);
  out += '.';
  out += static_cast<char>('0' + tenths % 10);
  out += ' ';
  out += kUnits[divisions - 1];
}

std::string format_size(uint64_t bytes) {
  std::string out;
  append_size(out, bytes);
  return out;
}

}  // namespace quendry
