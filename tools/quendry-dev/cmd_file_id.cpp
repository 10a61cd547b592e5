// `quendry-dev file-id PATH...`: each file's stable id, which source named its volume, whether that
// name lasts across mounts (and why not), and every text the volume is known by (its own, those
// earlier versions stored, its device number), one JSON line per path ({"path","file_id",
// "volume","source","lasting","not_lasting","file_system","file_key","forms"}, or
// {"path","error"}). "file_id" is null when the file has no stable id: its volume could not be
// identified this time, or has no lasting name ("not_lasting" says why; "volume" is then the name
// of this mount alone). Exit 1 when any path could not be read.
#include <fcntl.h>
#include <sys/statfs.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "engine/platform/file_id.h"
#include "engine/platform/lasting_name.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume_id.h"
#include "tools/quendry-dev/subcommand.h"

namespace quendry::dev {
namespace {

int run_file_id(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: quendry-dev file-id PATH...\n");
    return 2;
  }
  int status = 0;
  for (const std::string& path : args) {
    nlohmann::ordered_json line;
    line["path"] = path;
    auto st = sys::stat(path);
    if (!st) {
      line["error"] = st.error().text();
      status = 1;
    } else {
      const VolumeId volume = volume_id_of(*st, AT_FDCWD, path.c_str());
      auto id = stable_file_id_text(*st, AT_FDCWD, path.c_str());
      line["file_id"] = id ? nlohmann::ordered_json(*id) : nlohmann::ordered_json();
      line["volume"] = volume.text;
      line["source"] = volume_id_source_name(volume.source);
      line["lasting"] = volume.lasting();
      line["not_lasting"] = volume.not_lasting
                                ? nlohmann::ordered_json(not_lasting_name(*volume.not_lasting))
                                : nlohmann::ordered_json();
      struct statfs fs {};
      line["file_system"] = ::statfs(path.c_str(), &fs) == 0
                                ? fs_naming_of_magic(static_cast<uint64_t>(fs.f_type)).name
                                : "unknown";
      line["file_key"] = volume.file_key == FileKey::PathBelowRoot ? "path" : "inode";
      auto forms = nlohmann::ordered_json::array({volume.text});
      for (const std::string& earlier : volume.earlier_texts) forms.push_back(earlier);
      const std::string device = std::to_string(static_cast<unsigned long long>(st->st_dev));
      if (device != volume.text) forms.push_back(device);
      line["forms"] = std::move(forms);
    }
    std::printf("%s\n", line.dump().c_str());
  }
  return status;
}

Registrar file_id_cmd{{"file-id", "PATH...", run_file_id}};

}  // namespace
}  // namespace quendry::dev
