// The last two steps from a library folder to a review: building the engine back end from the
// comparison's groups and the library's dismissals, then binding it to its canonical folder.
#pragma once

#include <memory>
#include <string>

#include "app/backends/engine_backend.h"
#include "app/review/dismiss.h"
#include "app/review/store/dismissal_file.h"
#include "engine/pipeline/compare.h"
#include "engine/platform/os_error.h"
#include "engine/platform/result.h"

namespace quendry::backends {

// Item ids 1, 2, 3 … in group order then member order; every group starts unpromoted with
// contract tier Similar; stored dismissals that still match are applied. Never fails.
std::shared_ptr<EngineBackend> build_engine_backend(const pipeline::MatchOutcome& outcome,
                                                    review::DismissalStore dismissals);

// Binds the review to the canonical form of `library_root` and raises the review revision, so a
// freshly bound engine answers 1. On failure the engine stays unbound.
Result<void, OsError> bind_library_root(const EngineBackend& engine,
                                        const std::string& library_root);

}  // namespace quendry::backends
