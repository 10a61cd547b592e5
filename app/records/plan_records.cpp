// Ledger bookkeeping: the totals always agree with the entries.
#include "app/records/plan_records.h"

namespace quendry {

void SkipLedgerDto::add(SkipEntryDto entry) {
  groups += 1;
  files += entry.files;
  bytes += entry.bytes;
  per_reason.count_of(entry.reason) += 1;
  entries.push_back(entry);
}

}  // namespace quendry
