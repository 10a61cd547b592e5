// Test support: reads a .trashinfo the way desktop file managers do (GLib's key-file parser),
// answering its Path= decoded and its DeletionDate=; nothing for a record GLib rejects, or when
// the tests were built without GLib (QUENDRY_HAVE_GLIB unset).
#pragma once

#include <optional>
#include <string>

#ifdef QUENDRY_HAVE_GLIB
#include <glib.h>
#endif

namespace quendry::testing {

struct ParsedTrashInfo {
  std::string path, date;
};

inline bool have_glib() {
#ifdef QUENDRY_HAVE_GLIB
  return true;
#else
  return false;
#endif
}

inline std::optional<ParsedTrashInfo> parse_trashinfo(const std::string& file) {
#ifdef QUENDRY_HAVE_GLIB
  GKeyFile* kf = g_key_file_new();
  GError* error = nullptr;
  std::optional<ParsedTrashInfo> out;
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, &error)) {
    gchar* path = g_key_file_get_string(kf, "Trash Info", "Path", nullptr);
    gchar* date = g_key_file_get_string(kf, "Trash Info", "DeletionDate", nullptr);
    if (path != nullptr && date != nullptr) {
      gchar* decoded = g_uri_unescape_string(path, nullptr);
      if (decoded != nullptr) out = ParsedTrashInfo{decoded, date};
      g_free(decoded);
    }
    g_free(path);
    g_free(date);
  }
  if (error != nullptr) g_error_free(error);
  g_key_file_free(kf);
  return out;
#else
  (void)file;
  return std::nullopt;
#endif
}

}  // namespace quendry::testing
