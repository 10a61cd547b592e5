// The page's alert, confirm and prompt (and the question before leaving a page) asked in message
// boxes of the window, titled with the product name rather than the page's address, and answered
// to the page as the person answered them.
#pragma once

#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace quendry::shell {

enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnload };

struct ScriptDialogButton {
  std::string_view label;
  bool accepts;  // the page's OK: true for confirm, the text for prompt
};

// The buttons of each kind, in the order they stand (the accepting one last, and the default).
std::vector<ScriptDialogButton> script_dialog_buttons(ScriptDialogKind kind);

// From now on `view`'s dialogs are asked in message boxes over `parent`.
void ask_script_dialogs_natively(WebKitWebView* view, GtkWindow* parent);

}  // namespace quendry::shell
