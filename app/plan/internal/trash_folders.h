// Which trash folders a plan's photos go to, or went to, where the GLib desktops' Trash does not
// list them: the page names those folders, since only there can the person find the photos again or
// free their space.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/records/plan_records.h"
#include "engine/mutate/removal/plan.h"

namespace quendry::plan {

// The trash folders the plan's removals would go to that the GLib desktops' Trash does not list,
// each with its number of removals, in the order the plan first reaches them. Each removal's folder
// is asked once, and nothing is created; a folder whose trash cannot be told
// (gone since the review, or on a volume without a usable trash, which the execution gate
// refuses) adds nothing.
std::vector<UnlistedTrashDto> unlisted_trash_folders(const std::vector<mutate::PlanGroup>& groups);

// The trash folders that hold trash entries, where the GLib desktops' Trash does not list them:
// each folder is looked at once, however many entries it holds.
class UnlistedTrashOfEntries {
 public:
  // The folder holding the entry (<trash>/files/<name>) when the GLib desktops' Trash does not list
  // it; else "".
  const std::string& folder_of(const std::string& entry_path);

 private:
  std::map<std::string, std::string> unlisted_of_trash_;
};

}  // namespace quendry::plan
