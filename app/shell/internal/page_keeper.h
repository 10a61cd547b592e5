// Keeps the window's page when its web process ends (a crash, the memory limit, the system or a
// person killing it): the page is loaded again and told why (shell:page_stopped), and the command
// layer's state, which lives in this process, is there for it to show again. A page that stops
// again soon after is not loaded again by itself: a message takes its place in the window, with
// the reason and "Try again". The program never ends because its page did.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/internal/bridge.h"
#include "app/shell/internal/page_restarts.h"
#include "app/shell/internal/stop_cause.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkButton GtkButton;
typedef struct _WebKitWebView WebKitWebView;

namespace quendry::shell {

enum class PageStopReason { Crashed, MemoryLimit, Ended };

// The reason as the page reads it: "crashed", "memory" or "ended".
std::string_view page_stop_word(PageStopReason reason);

// What the next page is told: {"reason":…,"cause":text or null}.
std::string page_stopped_json(PageStopReason reason, const std::optional<StopCause>& cause);

class PageKeeper {
 public:
  // `watched_folders`: where a full disk is looked for, in the order a cause names them.
  // `restart_window`: a page that stops again within it is not loaded again by itself.
  PageKeeper(std::vector<std::string> watched_folders, PageRestarts::Clock::duration restart_window)
      : watched_folders_(std::move(watched_folders)), restarts_(restart_window) {}
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;

  // `stack` holds the view as its child "page"; the message is added beside it as "stopped".
  // Both must live as long as this keeper.
  void attach(GtkWidget* stack, WebKitWebView* view);

  // shell:page_stopped: why the page before this one stopped, answered once; null otherwise.
  ShellService stopped_service();

 private:
  static void on_terminated(WebKitWebView* view, int reason, void* self);
  static int on_crashed(WebKitWebView* view, void* self);
  static int act_once(void* self);
  static void on_try_again(GtkButton* button, void* self);

  // One death may be told twice (web-process-crashed, then web-process-terminated): both note
  // it, and it is acted on once, from the main loop.
  void note(PageStopReason reason);
  void act();
  void show_message(PageStopReason reason, const std::optional<StopCause>& cause);
  // The span within which a second stop shows the message instead of a reload, in seconds.
  long long window_seconds() const;
  void load_page();

  std::vector<std::string> watched_folders_;
  PageRestarts restarts_;
  GtkWidget* stack_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* message_text_ = nullptr;
  GtkWidget* cause_text_ = nullptr;
  GtkWidget* try_again_ = nullptr;
  std::optional<PageStopReason> noted_;  // a stop told but not acted on yet
  std::optional<std::string> notice_;    // for the next page, as page_stopped_json made it
};

}  // namespace quendry::shell
