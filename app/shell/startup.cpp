// Start-up: configuration, display, settings folder and state, then the window and the loop.
// Nothing is torn down at exit: workers may still be running, and the journals and caches are
// built to be cut off at any point, so the process leaves with _exit.
#include "app/shell/internal/startup.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/shell/internal/app_config.h"
#include "app/shell/internal/bridge.h"
#include "app/shell/internal/command_port.h"
#include "app/shell/internal/drop_target.h"
#include "app/shell/internal/folder_dialog.h"
#include "app/shell/internal/main_loop_queue.h"
#include "app/shell/internal/main_window.h"
#include "app/shell/internal/page_events.h"
#include "app/shell/internal/page_keeper.h"
#include "app/shell/internal/post_hold.h"
#include "app/shell/internal/run_gate.h"
#include "app/shell/internal/settings_folder.h"
#include "app/shell/internal/update_service.h"
#include "app/shell/internal/uri_schemes.h"

namespace quendry::shell {
namespace {

constexpr std::size_t kConfigStackBytes = 8u << 20;

struct ConfigJob {
  std::optional<Result<AppConfig, std::string>> config;
};

void* build_config_thread(void* job) {
  try {
    static_cast<ConfigJob*>(job)->config.emplace(build_app_config());
  } catch (...) {
    // Left empty: the main thread reports the failure and exits with 101.
  }
  return nullptr;
}

// Builds the configuration on its own thread with an 8 MiB stack and waits for it.
AppConfig build_config_or_exit() {
  ConfigJob job;
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kConfigStackBytes) != 0 ||
      pthread_create(&thread, &attributes, build_config_thread, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!job.config || !*job.config) {
    std::fprintf(stderr, "Quendry couldn't build its configuration: %s\n",
                 job.config ? job.config->error().c_str() : "unknown failure");
    std::fflush(stderr);
    _exit(101);
  }
  return std::move(*job.config).value();
}

void open_display_or_exit(int& argc, char**& argv) {
  GError* error = nullptr;
  // Read again by automation_mode(); listed here so that GTK accepts it.
  gboolean automation = FALSE;
  GOptionEntry options[] = {{"automation", 0, 0, G_OPTION_ARG_NONE, &automation,
                             "Let WebKitWebDriver drive the window", nullptr},
                            {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  if (!gtk_init_with_args(&argc, &argv, nullptr, options, nullptr, &error)) {
    std::fprintf(stderr, "Quendry couldn't start: %s\n",
                 error && error->message ? error->message : "cannot open display");
    std::fflush(stderr);
    _exit(1);
  }
}

AutomationMode automation_mode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return AutomationMode::On;
  }
  return AutomationMode::Off;
}

// Everything the running application keeps; it lives until the process ends.
struct Application {
  // `hold`: a test's hold on the workers' posts (see post_hold.h), or none.
  Application(AppConfig built, std::unique_ptr<PostHold> hold)
      : config(std::move(built)), main_loop(std::move(hold)) {}
  AppConfig config;
  MainLoopQueue main_loop;
  PageEvents events{main_loop};
  std::unique_ptr<CommandPort> commands;
  CommandPort* command_entry = nullptr;
  TaskPool render_pool{std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4)};
  SchemeHost schemes;
  Bridge bridge{main_loop, command_entry};
  DropTarget drops{events};
  std::unique_ptr<UpdateService> updater;
  std::unique_ptr<PageKeeper> page_keeper;
};

// States the measurement switch in the page before its scripts run, so that the page's first paint
// does not wait for a command answer. The command layer keeps the one rule for the switch; its
// answer is synchronous, given before dispatch returns.
void state_measurement_at_load(CommandPort& commands, WebKitUserContentManager* content) {
  auto enabled = std::make_shared<bool>(false);
  commands.dispatch("bench_enabled", "{}", [enabled](const Answer& answer) {
    *enabled = answer.kind == AnswerKind::Json && std::string_view(answer.body) == "true";
  });
  const std::string script =
      std::string("globalThis.__quendry_measurement = ") + (*enabled ? "true" : "false") + ";";
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
}

// How soon a second stop of the page shows the message instead of a reload. Under automation
// QUENDRY_AUTOMATION_PAGE_RESTART_MS may set it, so that a test's second stop counts as soon
// after the first however slow the machine.
PageRestarts::Clock::duration page_restart_window(AutomationMode automation) {
  const PageRestarts::Clock::duration standard = std::chrono::seconds(30);
  const char* given = automation == AutomationMode::On
                          ? std::getenv("QUENDRY_AUTOMATION_PAGE_RESTART_MS")
                          : nullptr;
  if (given == nullptr) return standard;
  char* end = nullptr;
  const unsigned long long ms = std::strtoull(given, &end, 10);
  if (end == given || *end != '\0') return standard;
  return std::chrono::milliseconds(ms);
}

}  // namespace

void fail_settings_folder(const char* message) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_OK, "%s", message);
  gtk_window_set_title(GTK_WINDOW(box), std::string(kProductName).c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  std::fflush(stdout);
  _exit(1);
}

void run(int argc, char** argv) {
  const AutomationMode automation = automation_mode(argc, argv);
  auto* app = new Application(build_config_or_exit(), PostHold::from_environment(automation));
  open_display_or_exit(argc, argv);

  auto settings = settings_folder_path();
  if (!settings) {
    fail_settings_folder(
        fmt::format("Quendry couldn't open its settings folder: {}", settings.error()).c_str());
  }
  auto commands =
      open_command_port(*settings, *settings, app->events, automation_run_gate(automation));
  if (!commands) {
    fail_settings_folder(
        fmt::format("Quendry couldn't open its settings folder: {}", commands.error()).c_str());
  }
  app->commands = std::move(commands).value();
  app->command_entry = app->commands.get();
  app->events.set_commands(app->commands.get());

  app->schemes = SchemeHost{&app->config.page, app->commands.get(), &app->render_pool,
                            &app->main_loop, &app->bridge};
  const std::string cache = cache_folder_path().value_or(*settings + "/webview-cache");
  const WebViewFolders web_folders{*settings + "/webview", cache};
  MainWindow window = create_main_window(web_folders, app->schemes, automation);
  app->page_keeper = std::make_unique<PageKeeper>(
      std::vector<std::string>{web_folders.cache_dir, web_folders.data_dir, *settings},
      page_restart_window(automation));
  app->page_keeper->attach(window.stack, window.view);
  app->events.set_view(window.view);
  app->drops.attach(window.view);
  app->updater = std::make_unique<UpdateService>(
      UpdateSettings{app->config.update_endpoint, app->config.update_public_key, {}, {}},
      app->events);
  app->bridge.add_service("shell:open_folder",
                          folder_dialog_service(GTK_WINDOW(window.window), automation,
                                                [commands = app->commands.get()] {
                                                  return commands->selected_library_root();
                                                }));
  app->bridge.add_service("shell:update_check", app->updater->check_service());
  app->bridge.add_service("shell:update_install", app->updater->install_service());
  app->bridge.add_service("shell:page_stopped", app->page_keeper->stopped_service());
  app->bridge.attach(window.view);
  state_measurement_at_load(*app->commands, window.content);

  webkit_web_view_load_uri(window.view, std::string(kPageUri).c_str());
  gtk_widget_show_all(window.window);
  gtk_main();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace quendry::shell
