// The per-file work of a decode worker: read the whole file, check it did not change, read its
// header, reserve memory, decode canonically, fingerprint, take the capture time.
#pragma once

#include "engine/cache/file_outcome.h"
#include "engine/core/file_identity.h"
#include "engine/pipeline/internal/admission.h"

namespace quendry::pipeline {

// The work item: the identity the walk took before any read.
using ScanJob = core::FileIdentity;

// A decoded or failed outcome; never an error of its own. The identity recorded is always the
// job's. A file larger than the budget's per-image limit is refused before it is read whole.
cache::FileOutcome read_and_fingerprint_file(const ScanJob& job, MemoryBudget& budget,
                                             SlotSemaphore& read_slots,
                                             SlotSemaphore& decode_slots);

}  // namespace quendry::pipeline
