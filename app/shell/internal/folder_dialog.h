// "shell:open_folder": the system's folder picker, answering the chosen path or null.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/internal/automation_mode.h"
#include "app/shell/internal/bridge.h"

typedef struct _GtkWindow GtkWindow;

namespace quendry::shell {

// The selected library's root, or none; asked each time the picker opens.
using CurrentLibrary = std::function<std::optional<std::string>()>;

// Under automation, QUENDRY_AUTOMATION_FOLDER answers the picker without showing it: "cancel",
// "fail", or an absolute path. The picker opens in the current library's folder, or at home.
ShellService folder_dialog_service(GtkWindow* parent, AutomationMode automation,
                                   CurrentLibrary current_library);

// Where the picker opens: the library's root when it is an absolute path to a folder that is
// there now (not a demo library's "mock://" root), else `home`.
std::string folder_dialog_start(const std::optional<std::string>& library_root,
                                const std::string& home);

// The picker's title: the request's "title" text, so that it names what the folder is chosen for,
// or "Choose a library folder" when the request names none.
std::string folder_dialog_title(std::string_view request);

}  // namespace quendry::shell
