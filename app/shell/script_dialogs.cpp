// The page's dialogs as message boxes: shown without a nested main loop, answered on response.
#include "app/shell/internal/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "app/shell/internal/app_config.h"

namespace quendry::shell {
namespace {

// Alert and any value not listed become Alert.
ScriptDialogKind kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ScriptDialogKind::Confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ScriptDialogKind::Prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return ScriptDialogKind::BeforeUnload;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  return ScriptDialogKind::Alert;
}

// What one shown box answers for.
struct Asked {
  // A reference taken when the box is shown, released in on_box_response.
  WebKitScriptDialog* dialog;
  ScriptDialogKind kind;
  GtkWidget* entry;  // the prompt's text, else null
};

// Runs once for each box. Only the OK response accepts, so Cancel, Stay on Page and closing the
// window all decline. The page's dialog is closed and released, and Asked is freed, before the box
// is destroyed. The entry text is read before then, because the entry belongs to the box.
void on_box_response(GtkDialog* box, int response, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (asked->kind) {
    case ScriptDialogKind::Confirm:
    case ScriptDialogKind::BeforeUnload:
      webkit_script_dialog_confirm_set_confirmed(asked->dialog, accepted);
      break;
    case ScriptDialogKind::Prompt:
      // Left unset, the page's prompt answers null, as a cancelled one does.
      if (accepted)
        webkit_script_dialog_prompt_set_text(asked->dialog,
                                             gtk_entry_get_text(GTK_ENTRY(asked->entry)));
      break;
    case ScriptDialogKind::Alert:
      break;
  }
  webkit_script_dialog_close(asked->dialog);
  webkit_script_dialog_unref(asked->dialog);
  delete asked;
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Returning TRUE tells WebKit the dialog is handled here, so WebKit shows no dialog of its own.
// The box is modal to the parent but returns at once; the answer comes later through the response
// signal.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent) {
  const ScriptDialogKind kind = kind_of(webkit_script_dialog_get_dialog_type(dialog));
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(parent),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      kind == ScriptDialogKind::Alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), std::string(kProductName).c_str());
  for (const ScriptDialogButton& button : script_dialog_buttons(kind)) {
    gtk_dialog_add_button(GTK_DIALOG(box), std::string(button.label).c_str(),
                          button.accepts ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  }
  // OK is the default, so Enter in the box, or in the prompt's entry (which activates the
  // default), accepts.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (kind == ScriptDialogKind::Prompt) {
    entry = gtk_entry_new();
    if (const char* text = webkit_script_dialog_prompt_get_default_text(dialog))
      gtk_entry_set_text(GTK_ENTRY(entry), text);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry,
                     FALSE, FALSE, 0);
  }
  // Answered when the person answers: the reference keeps the page's dialog open until then.
  auto* asked = new Asked{webkit_script_dialog_ref(dialog), kind, entry};
  g_signal_connect(box, "response", G_CALLBACK(on_box_response), asked);
  gtk_widget_show_all(box);
  return TRUE;
}

}  // namespace

// Buttons are added in list order, and only the one marked accepts answers OK. For a before-unload
// dialog that means "Leave Page" confirms leaving. The underscore marks each label's mnemonic key.
std::vector<ScriptDialogButton> script_dialog_buttons(ScriptDialogKind kind) {
  switch (kind) {
    case ScriptDialogKind::Alert:
      return {{"_OK", true}};
    case ScriptDialogKind::Confirm:
    case ScriptDialogKind::Prompt:
      return {{"_Cancel", false}, {"_OK", true}};
    case ScriptDialogKind::BeforeUnload:
      return {{"_Stay on Page", false}, {"_Leave Page", true}};
  }
  return {};
}

// The parent window is the signal data and becomes each box's parent, so it must outlive the view.
void ask_script_dialogs_natively(WebKitWebView* view, GtkWindow* parent) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), parent);
}

}  // namespace quendry::shell
