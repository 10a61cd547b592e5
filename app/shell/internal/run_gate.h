// A test's hold on a removal run under way: the run keeps its lease while a page is killed and
// loaded again. Inert unless the program runs with --automation and the variable is set.
#pragma once

#include "app/shell/internal/automation_mode.h"
#include "engine/platform/fault_points.h"

namespace quendry::shell {

// Under automation, QUENDRY_AUTOMATION_RUN_GATE names a file: while it exists, a removal run waits
// at each of its named points (from the first, once its lease is taken and its plan journaled),
// and its first wait creates the file's name with ".held" added, so that the test knows the run
// is held. Removing the file lets the run go on. Otherwise the empty hook.
PointHook automation_run_gate(AutomationMode automation);

}  // namespace quendry::shell
