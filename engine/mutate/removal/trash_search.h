// Where a photo that a trash call moved may lie now: the trash folders a call could have used for
// a photo of a folder, whichever place of its disk the call went through. A call makes its trash
// at the top of the place it went through; through a bind mount of a folder inside the disk that
// is the bind's root, which seen from the disk's own mount point is a folder below the disk's top.
// So every folder from the photo's folder up to the top of its device is looked at, through the
// place the library is reached now, and through another mount of the same file system where the
// disk's top lies above what that place shows.
#pragma once

#include <string>
#include <vector>

namespace quendry::mutate {

struct SearchedTrash {
  std::string dir;      // the trash folder (its files/ and info/ are inside)
  std::string top_dir;  // the folder its records' Path= values are relative to; empty for the
                        // home trash
  std::string folder;   // the searched folder, reached through the same mount as `dir`
};

struct TrashSearch {
  // The home trash first, then each $dir/.Trash/$uid (only under a real sticky .Trash) and
  // $dir/.Trash-$uid that is a folder, $dir going from the folder up to its device's top, nearest
  // first; a trash seen through two places is listed once, at the first.
  std::vector<SearchedTrash> places;
  // Not empty when the folder's mount shows only a folder inside its disk and no other mount shows
  // what lies above it: that mount's mount point. A photo found in none of `places` may then be in
  // a trash above it.
  std::string out_of_reach;
  // The disk is btrfs: the trash beyond reach lies at the top of the subvolume that holds the
  // folder, not at the top of the whole file system.
  bool out_of_reach_on_btrfs = false;
};

// The trash folders a trash call could have used for a photo in `folder` (or in the first folder
// up from it that exists). Creates nothing.
TrashSearch trash_places_for(const std::string& folder);

}  // namespace quendry::mutate
