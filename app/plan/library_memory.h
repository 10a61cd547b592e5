// What is not remembered of a library whose disk has no name that lasts across mounts
// (engine/platform/lasting_name.h): nothing kept for it can be found again once the disk is
// unmounted, so it has no journal and runs no removal.
#pragma once

#include <optional>
#include <string>

namespace quendry::plan {

// What the person loses on the library, and until when it is remembered (while its disk stays
// mounted, or on a kernel that gives freed mount ids again, while this run lasts and no disk is
// mounted or unmounted), said once when it is chosen; nothing when its disk has a lasting name,
// or cannot be reached.
std::optional<std::string> not_remembered_notice(const std::string& library_root);

// Why the library's photos are not moved to the trash, in the words of the library record's
// no_recycle_bin; nothing when its disk has a lasting name.
std::optional<std::string> no_removal_reason(const std::string& library_root);

// The refusal of a removal run on the library; nothing when its disk has a lasting name.
std::optional<std::string> no_removal_without_lasting_name(const std::string& library_root);

}  // namespace quendry::plan
