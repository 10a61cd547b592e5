// Reading and writing the remembered-libraries file.
#include "app/commands/internal/remembered_libraries.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "app/records/args.h"
#include "app/records/json_parse.h"
#include "app/records/json_write.h"
#include "engine/platform/atomic_file.h"
#include "engine/platform/os_error.h"
#include "engine/platform/result.h"
#include "engine/platform/set_aside.h"
#include "engine/platform/syscalls.h"

namespace quendry::commands {
namespace {

std::optional<RememberedLibrary> read_entry(const OrderedJson& element) {
  RememberedLibrary entry;
  if (element.is_array()) {
    if (element.size() != 2) return std::nullopt;
    auto root = read_text(element[0]);
    auto when = read_i64(element[1]);
    if (!root || !when) return std::nullopt;
    return RememberedLibrary{std::move(root).value(), *when};
  }
  if (!element.is_object()) return std::nullopt;
  bool has_root = false;
  bool has_time = false;
  for (const auto& [name, value] : element.get_ref<const OrderedJson::object_t&>()) {
    if (name == "root") {
      if (has_root) return std::nullopt;
      auto root = read_text(value);
      if (!root) return std::nullopt;
      entry.root = std::move(root).value();
      has_root = true;
    } else if (name == "last_opened_unix") {
      if (has_time) return std::nullopt;
      auto when = read_i64(value);
      if (!when) return std::nullopt;
      entry.last_opened_unix = *when;
      has_time = true;
    }
  }
  if (!has_root || !has_time) return std::nullopt;
  return entry;
}

// The whole file, or the system's error that stopped the open or a read.
Result<std::string, OsError> read_whole_file(const std::string& path) {
  auto fd = sys::open(path, O_RDONLY);
  if (!fd) return err(fd.error());
  std::string text;
  char buf[65536];
  for (;;) {
    auto n = sys::read_full(fd->get(), buf, sizeof buf);
    if (!n) return err(n.error());
    text.append(buf, *n);
    if (*n < sizeof buf) return text;
  }
}

}  // namespace

std::vector<RememberedLibrary> default_remembered_libraries() {
  return {{"mock://Photos", 0}, {"mock://Pictures/Mock Library", 0}};
}

std::optional<std::vector<RememberedLibrary>> parse_remembered_libraries(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  auto parsed = parse_json_text(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<RememberedLibrary> libraries;
  libraries.reserve(parsed->size());
  for (const OrderedJson& element : *parsed) {
    auto entry = read_entry(element);
    if (!entry) return std::nullopt;
    libraries.push_back(std::move(*entry));
  }
  return libraries;
}

std::string serialize_remembered_libraries(const std::vector<RememberedLibrary>& libraries) {
  return json_dump(OrderedJson(libraries), JsonStyle::Pretty);
}

RememberedLoad load_remembered_libraries(const std::string& path) {
  RememberedLoad load;
  auto text = read_whole_file(path);
  // Only nothing at the name is a first start. Whatever else is there (a file this user may not
  // read, a folder) may hold every library the person opened: the next save must not replace it.
  if (!text && text.error().code == ENOENT) {
    load.libraries = default_remembered_libraries();
    return load;
  }
  if (text) {
    if (auto libraries = parse_remembered_libraries(*text)) {
      load.libraries = std::move(*libraries);
      return load;
    }
  }
  // Renaming moves a folder with all it holds; nothing at the name is ever emptied or deleted.
  auto aside = move_aside_unreadable(path);
  if (!aside) load.save_blocked = true;
  if (text) {
    load.notice = aside
                      ? fmt::format(fmt::runtime(kRememberedFileKeptAside), *aside)
                      : fmt::format(fmt::runtime(kRememberedFileLeftInPlace), path, aside.error());
  } else {
    const std::string why = text.error().text();
    load.notice =
        aside ? fmt::format(fmt::runtime(kRememberedPathUnreadableKeptAside), path, why, *aside)
              : fmt::format(fmt::runtime(kRememberedPathUnreadableLeftInPlace), path, why,
                            aside.error());
  }
  return load;
}

bool save_remembered_libraries_file(const std::string& path,
                                    const std::vector<RememberedLibrary>& libraries) {
  return write_file_atomically(path, serialize_remembered_libraries(libraries)).ok();
}

void remember_library(std::vector<RememberedLibrary>& libraries, const std::string& root,
                      std::int64_t now) {
  std::erase_if(libraries, [&](const RememberedLibrary& l) { return l.root == root; });
  libraries.insert(libraries.begin(), RememberedLibrary{root, now});
}

}  // namespace quendry::commands
