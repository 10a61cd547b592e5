// Internal to the journal record modules: the lease check every write starts with.
#pragma once

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/journal/journal_error.h"
#include "engine/mutate/lease/lease.h"
#include "engine/platform/result.h"
#include "engine/platform/sqlite.h"

namespace quendry::mutate::detail {

// NoLease unless the lease was admitted for this very journal; the lease's connection is not
// touched either way.
inline Result<void, JournalError> check_lease(const Journal& journal, const RunLease& lease) {
  if (lease.journal_uuid() != journal.journal_uuid()) return err(JournalError::NoLease{});
  return {};
}

}  // namespace quendry::mutate::detail
