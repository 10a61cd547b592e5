// The picker runs without blocking the main loop: its answer comes from the "response" signal.
#include "app/shell/internal/folder_dialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/platform/json_text.h"
#include "engine/platform/syscalls.h"

namespace quendry::shell {
namespace {

// A null path answers JSON null; any other path is answered as a JSON string.
Answer path_answer(const char* path) {
  return Answer{AnswerKind::Json, path ? json_dump(Json(std::string(path))) : "null"};
}

// One is allocated on the heap for each open picker and handed to the response handler, which
// deletes it.
struct PickerCall {
  GtkFileChooserNative* dialog;
  Deliver deliver;
};

// The unique_ptr takes ownership of the call, so the PickerCall is freed when this handler
// returns. The filename is asked for only on accept, so cancelling or closing the picker answers
// null. The dialog's reference from gtk_file_chooser_native_new is released here.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PickerCall> call(static_cast<PickerCall*>(data));
  gchar* path = response == GTK_RESPONSE_ACCEPT
                    ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                    : nullptr;
  call->deliver(path_answer(path));
  g_free(path);
  g_object_unref(call->dialog);
}

// "cancel" answers null. Text starting with '/' answers that path, unchecked. Anything else,
// "fail" included, answers the Text failure.
void answer_for_automation(const std::string& scripted, const Deliver& deliver) {
  if (scripted == "cancel") {
    deliver(path_answer(nullptr));
  } else if (!scripted.empty() && scripted.front() == '/') {
    deliver(path_answer(scripted.c_str()));
  } else {
    deliver(Answer{AnswerKind::Text, "the folder picker failed"});
  }
}

constexpr std::size_t kMaxTitleLength = 200;

}  // namespace

// {"title":"Pick"} gives "Pick". Text that fails to parse, a non-object, or a title that is
// missing, not a string, empty or longer than kMaxTitleLength all give the default.
std::string folder_dialog_title(std::string_view request) {
  const Json parsed = Json::parse(request, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_object()) {
    const auto title = parsed.find("title");
    if (title != parsed.end() && title->is_string()) {
      const auto& text = title->get_ref<const std::string&>();
      if (!text.empty() && text.size() <= kMaxTitleLength) return text;
    }
  }
  return "Choose a library folder";
}

std::string folder_dialog_start(const std::optional<std::string>& library_root,
                                const std::string& home) {
  if (!library_root || library_root->empty() || library_root->front() != '/') return home;
  auto st = sys::stat(*library_root);
  return st && S_ISDIR(st->st_mode) ? *library_root : home;
}

// The environment variable is read on every call, so a test can change it between calls; when it
// is set, no dialog is made. Otherwise a modal native chooser is shown without blocking, and it
// answers later through on_response.
ShellService folder_dialog_service(GtkWindow* parent, AutomationMode automation,
                                   CurrentLibrary current_library) {
  return [parent, automation, current_library = std::move(current_library)](
             std::string_view request, Deliver deliver) {
    if (automation == AutomationMode::On) {
      if (const char* scripted = std::getenv("QUENDRY_AUTOMATION_FOLDER")) {
        answer_for_automation(scripted, deliver);
        return;
      }
    }
    const std::string title = folder_dialog_title(request);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Not the chooser's own start ("Recent", which holds no folder to choose): the library's
    // folder.
    const std::string start = folder_dialog_start(current_library(), g_get_home_dir());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    // deliver moves into the heap call here, so only on_response can answer from this point on.
    auto* call = new PickerCall{dialog, std::move(deliver)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  };
}

}  // namespace quendry::shell
