// The note a recovery pass adds to a photo's detail when it deleted a trash record that the
// stopped call had left without its file.
#pragma once

namespace quendry::mutate::texts {

// {record path}.
inline constexpr const char* kLeftoverRecordDeletedNote =
    " (the trash record {} that the stopped call wrote for it, with no file in the trash, was "
    "deleted)";

}  // namespace quendry::mutate::texts
