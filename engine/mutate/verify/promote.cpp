// Promotion: open without following the last link, prove identity, hash, group by digest, and
// confirm each equality byte for byte against the first member of each class.
#include "engine/mutate/verify/promote.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "engine/mutate/internal/regular_file.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/fatal.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/unique_fd.h"

namespace quendry::mutate {
namespace {

constexpr size_t kCompareChunkBytes = 65536;

// A member whose identity was proven and whose content was hashed; its descriptor stays open
// until the end so that the comparisons read the very file that was hashed.
struct Hashed {
  size_t input = 0;
  UniqueFd fd;
};

// Signed nanoseconds since 1970; nothing when the time does not fit in 64 bits.
std::optional<int64_t> signed_mtime_ns(const struct stat& st) {
  int64_t ns = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(st.st_mtim.tv_sec), int64_t{1000000000}, &ns))
    return std::nullopt;
  if (__builtin_add_overflow(ns, static_cast<int64_t>(st.st_mtim.tv_nsec), &ns))
    return std::nullopt;
  return ns;
}

// An error the system answered, as opposed to our refusal of what stands at the path.
bool system_error(const ReadError& e) {
  return e.refusal.empty();
}

// Phase 1 for one member: on success the record is filled and the open descriptor returned.
std::optional<UniqueFd> prove_and_hash(const PromotionInput& in, const MemberHasher& hasher,
                                       PromotionRecord& rec) {
  auto opened = open_regular_file(in.path, LastComponent::no_follow);
  if (!opened) {
    rec.detail = "cannot open without following links: " + opened.error().text();
    rec.read_failed = system_error(opened.error());
    return std::nullopt;
  }
  const struct stat& st = opened->st;
  // The descriptor's own fstat is the identity: a path replaced after the open cannot fool it.
  std::string handle_id = file_id_text(st, opened->fd.get(), nullptr);
  if (!stored_id_names(in.file_id, handle_id, st)) {
    rec.detail =
        "identity changed since review (reviewed " + in.file_id + ", handle " + handle_id + ")";
    return std::nullopt;
  }
  auto mtime = signed_mtime_ns(st);
  if (!mtime || st.st_size < 0) {
    rec.detail = "cannot read the open handle's metadata";
    return std::nullopt;
  }
  auto digest = hasher(opened->fd.get());
  if (!digest) {
    rec.detail = "hashing failed: " + digest.error().text();
    rec.read_failed = system_error(digest.error());
    return std::nullopt;
  }
  rec.size_bytes = static_cast<uint64_t>(st.st_size);
  rec.mtime_ns = *mtime;
  rec.file_id = handle_id;
  rec.content_hash = std::move(*digest);
  rec.detail = "no byte-identical partner";
  return std::move(opened->fd);
}

// Whole-content equality of two open files, from offset 0, in 64 KiB chunks.
Result<bool, OsError> same_bytes(int a, int b) {
  auto sa = sys::fstat(a);
  if (!sa) return err(sa.error());
  auto sb = sys::fstat(b);
  if (!sb) return err(sb.error());
  if (sa->st_size != sb->st_size) return false;
  std::unique_ptr<unsigned char[]> ba(new unsigned char[kCompareChunkBytes]);
  std::unique_ptr<unsigned char[]> bb(new unsigned char[kCompareChunkBytes]);
  off_t off = 0;
  for (;;) {
    auto na = sys::pread_full(a, ba.get(), kCompareChunkBytes, off);
    if (!na) return err(na.error());
    auto nb = sys::pread_full(b, bb.get(), kCompareChunkBytes, off);
    if (!nb) return err(nb.error());
    if (*na != *nb) return false;
    if (*na == 0) return true;
    if (std::memcmp(ba.get(), bb.get(), *na) != 0) return false;
    off += static_cast<off_t>(*na);
  }
}

// Phase 3 for one digest group: partitions it into classes and finalises the classes of two or
// more members.
void partition(const std::vector<Hashed*>& group, PromotionOutcome& out) {
  std::vector<std::vector<Hashed*>> classes;
  for (Hashed* member : group) {
    bool placed = false;
    for (auto& cls : classes) {
      auto equal = same_bytes(member->fd.get(), cls.front()->fd.get());
      if (!equal) {
        out.records[member->input].detail = "byte comparison failed: " + equal.error().text();
        out.records[member->input].read_failed = true;
        placed = true;  // joins no class and tries no further one
        break;
      }
      if (*equal) {
        cls.push_back(member);
        placed = true;
        break;
      }
    }
    if (!placed) classes.push_back({member});
  }
  for (const auto& cls : classes) {
    if (cls.size() < 2) continue;
    std::vector<size_t> positions;
    for (const Hashed* m : cls) {
      out.records[m->input].detail.reset();
      positions.push_back(m->input);
    }
    std::sort(positions.begin(), positions.end());
    out.classes.push_back(std::move(positions));
  }
}

}  // namespace

PromotionOutcome promote_group_verified(const std::vector<PromotionInput>& inputs,
                                        const MemberHasher& hasher) {
  PromotionOutcome out;
  out.records.reserve(inputs.size());
  std::vector<Hashed> hashed;
  for (size_t i = 0; i < inputs.size(); ++i) {
    out.records.push_back(PromotionRecord{inputs[i].path, {}, {}, {}, {}, {}, false});
    if (auto fd = prove_and_hash(inputs[i], hasher, out.records.back()))
      hashed.push_back(Hashed{i, std::move(*fd)});
  }
  // Ascending digest text; within a digest, the order of the hashed list.
  std::map<std::string, std::vector<Hashed*>> by_digest;
  for (Hashed& h : hashed) {
    const auto& digest = out.records[h.input].content_hash;
    if (!digest) fatal("a hashed member has no digest");
    by_digest[*digest].push_back(&h);
  }
  for (const auto& [digest, group] : by_digest) {
    if (group.size() >= 2) partition(group, out);
  }
  return out;
}

PromotionOutcome verify_members_for_promotion(const std::vector<PromotionInput>& inputs) {
  return promote_group_verified(inputs, sha256_open_file);
}

}  // namespace quendry::mutate
