// The page's process ended: load the page again, or show the message in its place.
#include "app/shell/internal/page_keeper.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>

#include "app/shell/internal/app_config.h"
#include "app/shell/internal/page_stopped_texts.h"
#include "engine/platform/json_text.h"

namespace quendry::shell {
namespace {

// Only the memory limit and an end asked for through the API get their own reasons; WebKit's other
// reasons all count as a crash.
PageStopReason reason_of(int webkit_reason) {
  switch (webkit_reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return PageStopReason::MemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return PageStopReason::Ended;
    default:
      return PageStopReason::Crashed;
  }
}

std::string_view message_of(PageStopReason reason) {
  switch (reason) {
    case PageStopReason::MemoryLimit:
      return kMessageMemory;
    case PageStopReason::Ended:
      return kMessageEnded;
    case PageStopReason::Crashed:
      break;
  }
  return kMessageCrashed;
}

// Flushes after every line so the line is not left in stdio's buffer.
void log_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Left-aligned labels that wrap at about 64 characters and can be selected, so the shown text can
// be copied.
GtkWidget* wrapped_label(const char* css_class) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 64);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  if (css_class) gtk_style_context_add_class(gtk_widget_get_style_context(label), css_class);
  return label;
}

}  // namespace

std::string_view page_stop_word(PageStopReason reason) {
  switch (reason) {
    case PageStopReason::MemoryLimit:
      return "memory";
    case PageStopReason::Ended:
      return "ended";
    case PageStopReason::Crashed:
      break;
  }
  return "crashed";
}

// The JSON has reason first, then cause. For example, a memory-limit stop with no full disk gives
// reason "memory" and cause null, and a crash with a nearly full folder gives reason "crashed" and
// the cause sentence.
std::string page_stopped_json(PageStopReason reason, const std::optional<StopCause>& cause) {
  OrderedJson out = OrderedJson::object();
  out["reason"] = std::string(page_stop_word(reason));
  out["cause"] = cause ? OrderedJson(stop_cause_text(*cause)) : OrderedJson(nullptr);
  return json_dump(out);
}

// Adds a "stopped" child beside the stack's "page" child and hooks the view's process signals. The
// keeper is the signal data for the view and the button, so it has to outlive both.
void PageKeeper::attach(GtkWidget* stack, WebKitWebView* view) {
  stack_ = stack;
  view_ = view;

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, 32);
  gtk_widget_set_margin_end(box, 32);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_halign(icon, GTK_ALIGN_START);
  GtkWidget* title = gtk_label_new(nullptr);
  gchar* markup = g_markup_printf_escaped("<span size='x-large' weight='bold'>%s</span>",
                                          std::string(kMessageTitle).c_str());
  gtk_label_set_markup(GTK_LABEL(title), markup);
  g_free(markup);
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  message_text_ = wrapped_label(nullptr);
  cause_text_ = wrapped_label(nullptr);
  GtkWidget* kept = wrapped_label(nullptr);
  gtk_label_set_text(GTK_LABEL(kept), std::string(kMessageKept).c_str());
  try_again_ = gtk_button_new_with_label(std::string(kMessageTryAgain).c_str());
  gtk_widget_set_halign(try_again_, GTK_ALIGN_START);
  gtk_widget_set_can_default(try_again_, TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(try_again_), "suggested-action");
  g_signal_connect(try_again_, "clicked", G_CALLBACK(on_try_again), this);
  for (GtkWidget* part : {icon, title, message_text_, cause_text_, kept, try_again_})
    gtk_box_pack_start(GTK_BOX(box), part, FALSE, FALSE, 0);
  gtk_stack_add_named(GTK_STACK(stack_), box, "stopped");
  gtk_widget_show_all(box);
  // show_all has just shown every part. This keeps a later show_all on the window from showing the
  // cause label again, since show_message alone decides whether it is visible.
  gtk_widget_set_no_show_all(cause_text_, TRUE);
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");

  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(view_, "web-process-crashed", G_CALLBACK(on_crashed), this);
}

// Hands out the last stop notice once: the stored JSON, or null if none is waiting. It then clears
// the notice, so a second request before the next stop answers null.
ShellService PageKeeper::stopped_service() {
  return [this](std::string_view, Deliver deliver) {
    std::string answer = notice_.value_or("null");
    notice_.reset();
    deliver(Answer{AnswerKind::Json, std::move(answer)});
  };
}

void PageKeeper::on_terminated(WebKitWebView*, int reason, void* self) {
  static_cast<PageKeeper*>(self)->note(reason_of(reason));
}

int PageKeeper::on_crashed(WebKitWebView*, void* self) {
  auto& keeper = *static_cast<PageKeeper*>(self);
  // web-process-terminated follows with the same death; its reason is the one kept.
  if (!keeper.noted_) keeper.note(PageStopReason::Crashed);
  // TRUE marks the crash signal as handled, so no further handlers run for it.
  return TRUE;
}

// Merges stops. Only a note made while none is pending schedules the idle callback. Later notes
// before it runs just overwrite the reason, so a crash noted and then a memory-limit end become
// one act with MemoryLimit.
void PageKeeper::note(PageStopReason reason) {
  const bool scheduled = noted_.has_value();
  noted_ = reason;
  if (!scheduled) g_idle_add(act_once, this);
}

// Returning G_SOURCE_REMOVE makes each idle callback run once; the next first note schedules a new
// one.
int PageKeeper::act_once(void* self) {
  static_cast<PageKeeper*>(self)->act();
  return G_SOURCE_REMOVE;
}

// The notice is stored whatever the decision, so a reloaded page can still ask why it stopped. An
// idle run with nothing noted does nothing.
void PageKeeper::act() {
  if (!noted_) return;
  const PageStopReason reason = *noted_;
  noted_.reset();
  // Free space is measured again at each stop. The first watched folder below the nearly-full
  // limit becomes the cause.
  const std::optional<StopCause> cause = likely_stop_cause(measure_folders(watched_folders_));
  notice_ = page_stopped_json(reason, cause);
  // A stop within the window of the previous stop shows the message; any other stop reloads. With
  // a 30 s window, stops at 0 s and 40 s both reload, and a third at 50 s shows the message.
  if (restarts_.page_stopped(PageRestarts::Clock::now()) == PageStopAction::ShowMessage) {
    log_line(fmt::format(fmt::runtime(kLogPageMessage), window_seconds(), page_stop_word(reason)));
    show_message(reason, cause);
    return;
  }
  log_line(fmt::format(fmt::runtime(kLogPageReloaded), page_stop_word(reason)));
  load_page();
}

// Truncated to whole seconds: a 1500 ms window gives 1.
long long PageKeeper::window_seconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(restarts_.window()).count();
}

void PageKeeper::show_message(PageStopReason reason, const std::optional<StopCause>& cause) {
  // The reason's text is formatted with the window in seconds as its one argument.
  gtk_label_set_text(GTK_LABEL(message_text_),
                     fmt::format(fmt::runtime(message_of(reason)), window_seconds()).c_str());
  if (cause) {
    gtk_label_set_text(GTK_LABEL(cause_text_),
                       (stop_cause_text(*cause) + " " + std::string(kMessageFreeSpace)).c_str());
    gtk_widget_show(cause_text_);
  } else {
    gtk_widget_hide(cause_text_);
  }
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), "stopped");
  // Focus goes to the button so that the keyboard acts on it at once.
  gtk_widget_grab_focus(try_again_);
}

// Trying again bypasses PageRestarts, so the next stop is still measured against the last recorded
// stop.
void PageKeeper::on_try_again(GtkButton*, void* self) {
  log_line(std::string(kLogTryAgain));
  static_cast<PageKeeper*>(self)->load_page();
}

void PageKeeper::load_page() {
  // The page child comes to the front before the load starts, so the message is gone while the
  // page loads.
  gtk_stack_set_visible_child_name(GTK_STACK(stack_), "page");
  webkit_web_view_load_uri(view_, std::string(kPageUri).c_str());
}

}  // namespace quendry::shell
