// The record of a trash folder a run wrote for a photo: the one its trash call would use, written
// with the intent, then the one the photo went to, written with its arrival.
#pragma once

#include <string>

namespace quendry::mutate {

// A trash folder: its path as the call went through it, and its file id, which tells it from
// another folder made at that path later.
struct TrashFolderRecord {
  std::string dir;
  std::string dir_id;
  bool operator==(const TrashFolderRecord&) const = default;
};

}  // namespace quendry::mutate
