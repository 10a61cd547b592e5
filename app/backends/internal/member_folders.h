// Which folder role governs an engine member, for promotion and plans.
#pragma once

#include <cstddef>
#include <optional>

#include "app/backends/engine_backend.h"
#include "app/review/folder_roles.h"

namespace quendry::backends {

// The role governing member `index` of the group, or none (no roles yet). A member whose folder
// could not be resolved when the first role was added is judged by the folder of the path the
// scan recorded, which was canonical then: it must not slip out from under a Protected role.
std::optional<review::EffectiveRole> effective_role_of_member(const EngineState& state,
                                                              const review::GroupRow& group,
                                                              size_t index);

}  // namespace quendry::backends
