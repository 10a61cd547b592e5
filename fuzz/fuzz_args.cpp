// Command argument text from the page: parse it and run every reader over the value and its
// members; nothing may crash, throw or read out of bounds.
// links: quendry_records quendry_platform
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/records/args.h"

namespace {

void read_all(const quendry::OrderedJson& v) {
  using namespace quendry;
  (void)read_u64(v);
  (void)read_u32(v);
  (void)read_i64(v);
  (void)read_bool(v);
  (void)read_path_text(v);
  (void)read_optional_text(&v);
  (void)read_folder_role(v);
  (void)read_report_format(v);
  (void)read_removals_sort_key(&v);
  (void)read_sort_list(v);
  (void)read_group_view(v);
  (void)read_bulk_rule(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed =
      quendry::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  const auto& v = parsed.value();
  read_all(v);
  if (v.is_object() || v.is_array()) {
    for (const auto& member : v) read_all(member);
  }
  (void)quendry::json_dump(v);
  return 0;
}
