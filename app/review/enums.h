// The review's small closed enumerations, shared with the records that cross to the page.
#pragma once

#include "app/records/wire_enums.h"

namespace quendry::review {

// A member's mark and its origin are optional values of these: none is "no mark".
using quendry::ContractTier;
using quendry::FolderRole;
using quendry::Mark;
using quendry::MarkOrigin;
using quendry::PerceptualTier;

}  // namespace quendry::review
