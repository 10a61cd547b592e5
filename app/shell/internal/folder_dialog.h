// "shell:open_folder": the system's folder picker, answering the chosen path or null.
#pragma once

#include "app/shell/internal/bridge.h"

typedef struct _GtkWindow GtkWindow;

namespace quendry::shell {

enum class AutomationMode { Off, On };

// Under automation, QUENDRY_AUTOMATION_FOLDER answers the picker without showing it: "cancel",
// "fail", or an absolute path.
ShellService folder_dialog_service(GtkWindow* parent, AutomationMode automation);

}  // namespace quendry::shell
