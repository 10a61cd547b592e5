// How the page is told why marked groups were left out of a plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/records/plan_records.h"
#include "app/records/wire_enums.h"

namespace quendry::plan {

// The sentence fragment that says what the user can do about the reason.
std::string_view skip_reason_text(SkipReason reason);

// Nothing when no entry has the reason; the reason's text alone when the ledger holds exactly one
// group; else "{count} × {text}".
std::optional<std::string> format_skip_reason_count(const SkipLedgerDto& ledger, SkipReason reason);

// The NothingExecutable message of a ledger: every reason with entries, in reason order.
std::string nothing_executable_message(const SkipLedgerDto& ledger);

}  // namespace quendry::plan
