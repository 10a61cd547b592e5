// The review's small closed enumerations (marks, origins, tiers, folder-role kinds).
#pragma once

#include <cstdint>

namespace quendry::review {

enum class Mark : uint8_t { Keep = 0, Remove = 1, None = 2 };
enum class MarkOrigin : uint8_t { Hand = 0, Rule = 1, None = 2 };
enum class PerceptualTier : uint8_t { LooksIdentical = 0, LooksSimilar = 1 };
enum class ContractTier : uint8_t { Verified = 0, Similar = 1 };
enum class FolderRole : uint8_t { Protected = 0, NeverAutoMark = 1, Preferred = 2 };

}  // namespace quendry::review
