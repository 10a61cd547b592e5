// Whether this process is watched, decided once before the program's main runs, and the log.
#include "watch.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace release_check {

// Set only by start_watching below; off_main_thread and the script-context hooks read it, so each
// check stays silent in a process that is not watched.
bool g_watching = false;
pthread_t g_main_thread;
// -1 means no log was opened; report and write_line then return without writing.
int g_log = -1;

namespace {

// Only the last path component is compared, and an unset or empty variable falls back to the
// default: "/usr/bin/quendry" gives "quendry", which matches.
bool is_program(const char* exe) {
  const char* watched = std::getenv("QUENDRY_RELEASE_CHECK_PROGRAM");
  const char* slash = std::strrchr(exe, '/');
  return std::string_view(slash ? slash + 1 : exe) ==
         std::string_view(watched != nullptr && watched[0] != '\0' ? watched : "quendry");
}

__attribute__((constructor)) void start_watching() {
  std::array<char, 4096> exe{};
  // readlink writes no terminator; reading at most size - 1 bytes into the zeroed array keeps one.
  const ssize_t length = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (length <= 0 || !is_program(exe.data())) return;
  // Removed before the log is looked at, so the program's children start without the library even
  // when no log is named.
  unsetenv("LD_PRELOAD");
  const char* log = std::getenv("QUENDRY_RELEASE_CHECK_LOG");
  if (log == nullptr || log[0] == '\0') return;
  g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // Constructors of a preloaded library run on the process's first thread, the one that goes on to
  // run main.
  g_main_thread = pthread_self();
  g_watching = g_log >= 0;
  // Said once: a check of the log can then tell a program that was watched from one that was not.
  std::array<char, 64> line{};
  const int used =
      std::snprintf(line.data(), line.size(), "watching %ld\n", static_cast<long>(getpid()));
  if (g_watching && used > 0) write_line(std::string_view(line.data(), static_cast<size_t>(used)));
}

}  // namespace

// O_APPEND and one write a report keep the lines of several programs writing one file apart.
void report(const char* headline, const char* what, const char* type) {
  if (g_log < 0) return;
  std::array<char, 4096> line{};
  int used = std::snprintf(line.data(), line.size(), "%s: %s %s (thread %ld, process %ld)\n",
                           headline, what, type, static_cast<long>(syscall(SYS_gettid)),
                           static_cast<long>(getpid()));
  if (used < 0) return;
  std::array<void*, 24> frames{};
  const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));
  char** names = backtrace_symbols(frames.data(), depth);
  // Frame 0 is report itself. The loop stops at the first frame name that would not fit whole, so
  // the record stays one write.
  for (int i = 1; names != nullptr && i < depth; ++i) {
    const int more = std::snprintf(line.data() + used, line.size() - static_cast<size_t>(used),
                                   "    %s\n", names[i]);
    if (more < 0 || static_cast<size_t>(used + more) >= line.size()) break;
    used += more;
  }
  std::free(names);
  write_line(std::string_view(line.data(), static_cast<size_t>(used)));
}

void write_line(std::string_view line) {
  if (g_log < 0) return;
  ssize_t written = write(g_log, line.data(), line.size());
  // A failed or short write is dropped: the log never stops the program.
  static_cast<void>(written);
}

const char* type_name_of(gpointer instance) {
  using TypeName = const gchar* (*)(GType);
  static const auto type_name = reinterpret_cast<TypeName>(dlsym(RTLD_DEFAULT, "g_type_name"));
  if (instance == nullptr || type_name == nullptr) return "(unknown)";
  const char* name = type_name(G_TYPE_FROM_INSTANCE(instance));
  return name != nullptr ? name : "(unknown)";
}

// dladdr names the shared object that holds the address; a substring match accepts any file name
// containing libwebkit2gtk.
bool called_from_webkit(const void* return_address) {
  Dl_info info{};
  return dladdr(return_address, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libwebkit2gtk") != nullptr;
}

}  // namespace release_check
