// Hashing and comparing fingerprint lists through pointers, for indexes that do not copy them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/review/dismiss.h"

namespace quendry::review {

struct ListHash {
  size_t operator()(const FingerprintList* list) const {
    // Sizes and times alone spread the lists well; the ids are left to the equality check.
    uint64_t h = list->size();
    for (const MemberFingerprint& f : *list) {
      h = (h ^ f.size_bytes) * 0x100000001b3ull;
      h = (h ^ static_cast<uint64_t>(f.mtime_ns)) * 0x100000001b3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct ListEqual {
  bool operator()(const FingerprintList* a, const FingerprintList* b) const { return *a == *b; }
};

}  // namespace quendry::review
