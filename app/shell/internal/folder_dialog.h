// "shell:open_folder": the system's folder picker, answering the chosen path or null.
#pragma once

#include <string>
#include <string_view>

#include "app/shell/internal/bridge.h"

typedef struct _GtkWindow GtkWindow;

namespace quendry::shell {

enum class AutomationMode { Off, On };

// Under automation, QUENDRY_AUTOMATION_FOLDER answers the picker without showing it: "cancel",
// "fail", or an absolute path.
ShellService folder_dialog_service(GtkWindow* parent, AutomationMode automation);

// The picker's title: the request's "title" text, so that it names what the folder is chosen for,
// or "Choose a library folder" when the request names none.
std::string folder_dialog_title(std::string_view request);

}  // namespace quendry::shell
