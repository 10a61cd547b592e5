// The plan digest's byte stream: length-prefixed texts and tagged numbers.
#include "app/plan/plan_digest.h"

#include <cstdint>
#include <string_view>

#include "engine/platform/sha256.h"

namespace quendry::plan {
namespace {

inline constexpr std::string_view kPlanDigestTag = "brevalith-plan-v1";

class DigestStream {
 public:
  // The length in bytes as eight little-endian bytes, then the bytes. Paths are byte strings on
  // this system and go in exactly as recorded.
  void text(std::string_view s) {
    u64(s.size());
    bytes_.append(s);
  }
  // The width 8, then the value, both as eight little-endian bytes.
  void number(uint64_t v) {
    u64(8);
    u64(v);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  std::string bytes_;
};

void file(DigestStream& out, const std::string& path, const std::string& file_id,
          uint64_t size_bytes, uint64_t mtime_ns, const std::string& content_hash) {
  out.text(path);
  out.text(file_id);
  out.number(size_bytes);
  out.number(mtime_ns);
  out.text(content_hash);
}

}  // namespace

std::string plan_digest(const std::vector<mutate::PlanGroup>& groups) {
  DigestStream out;
  out.text(kPlanDigestTag);
  out.number(groups.size());
  for (const mutate::PlanGroup& group : groups) {
    out.text(group.group_id);
    out.text(mutate::plan_tier_text(group.tier));
    const mutate::ReviewedFile& s = group.survivor;
    file(out, s.path, s.file_id, s.size_bytes, s.mtime_ns, s.content_hash);
    out.text(group.survivor_reason);
    out.number(group.removals.size());
    for (const mutate::PlanRemoval& r : group.removals) {
      file(out, r.path, r.file_id, r.size_bytes, r.mtime_ns, r.content_hash);
      out.text(r.decided_by_human ? "human" : "auto");
    }
  }
  return sha256_hex(out.bytes());
}

}  // namespace quendry::plan
