// The detail texts a recovery pass writes when it settles an interrupted trash call from what
// the disk shows.
#pragma once

namespace quendry::mutate::texts {

// Each settled text says what the disk shows: a photo in a trash reached it, whatever the journal
// last said of the call; a photo that lost its name was moved, even when it is back in the library
// now under a name of its own.
// Settled: {trash entry}; then the notes below, each only when it applies.
inline constexpr const char* kSettledTrashed =
    "the photo reached the trash before the run stopped, and the run did not record it; it was "
    "found in the trash as {}";
// Settled: {the trash folder the call would use, as its run recorded it}. The library is reached
// where a trash of its disk lies beyond reach, the photo is nowhere the disk shows, and the one
// trash its call could use does not hold it (or is gone): as a photo recorded trashed and then
// deleted from its trash, it left the trash. Whether it reached that trash first, the disk does
// not tell, so that is not said.
inline constexpr const char* kSettledLeftTrash =
    "the run stopped during the trash call, before it recorded what became of the photo; the "
    "photo is not at its name, no safety link holds it, and the trash that call would use, {}, "
    "does not hold it — it is in no trash now (deleted from that trash, or the trash emptied)";
// Settled: the photo is at its own name. Whether it never moved, or was put back from the trash
// by hand, the disk does not tell: a photo put back keeps its inode, size and time, and its safety
// link stays beside it either way. So nothing is said of whether it moved.
inline constexpr const char* kSettledAtName =
    "the run stopped before it recorded what became of the photo; the photo was found at its own "
    "name, unchanged — nothing is left to do";
// Settled: {safety link}.
inline constexpr const char* kSettledRestored =
    "the photo had been moved from its name, and no trash holds it; it was found only under its "
    "safety link {}, and its own name was given back — the photo is in the library again, not in "
    "the trash";
// Settled: {safety link}, {the new name}.
inline constexpr const char* kSettledBeside =
    "the photo had been moved from its name, and no trash holds it; it was found only under its "
    "safety link {0}, and another file now has its name, so the photo was given the name {1} "
    "beside it — the photo is in the library again, not in the trash";
// Settled: {the name an earlier pass gave the photo beside the file that took its own}.
inline constexpr const char* kSettledNamedEarlier =
    "the photo had been moved from its name, and no trash holds it; it was found under the name "
    "{} that an earlier recovery pass gave it beside the file that has its name — the photo is in "
    "the library again, not in the trash";
// Settled: the photo has a name besides its safety links, outside what the look reads.
inline constexpr const char* kSettledElsewhere =
    "the run stopped during the trash call; the photo was found under another name (it was moved "
    "or renamed since), so it was given no new name here — it is not in the trash";
// {safety link}, {system error}: the name is there, but the folder could not be flushed.
inline constexpr const char* kRestoredNotFlushedNote =
    " (the folder could not be flushed to disk ({1}), so the name may not survive a power cut; "
    "the safety link {0} was kept as a second name of the photo)";
inline constexpr const char* kInfoWrittenNote = " (its missing trash record was written)";
// {info path}, {system error}.
inline constexpr const char* kInfoNotWrittenNote =
    " (its trash record {} is missing and could not be written: {})";
// {safety link}.
inline constexpr const char* kSettledLinkLeftNote =
    " (Quendry couldn't remove its safety link {}; it is an extra name for the same photo and can "
    "be deleted once the photo is where you expect)";

// Unresolved: {folder}, {system error}.
inline constexpr const char* kFolderUnreachable =
    "crashed while the OS trash call was in flight; the photo's folder {} can't be reached ({}) — "
    "is its volume mounted? Resolve by inspecting the Trash. Never retried automatically.";
inline constexpr const char* kOtherFileAtName =
    "crashed while the OS trash call was in flight; a different file now has this photo's name "
    "and the photo is not in the trash — resolve by inspecting the Trash. Never retried "
    "automatically.";
// The photo's inode is at its name, but not its reviewed size or modification time: it was
// edited, or another file took its name and its inode number.
inline constexpr const char* kChangedAtName =
    "crashed while the OS trash call was in flight; the file at this photo's name has changed "
    "since it was reviewed (edited, or replaced by another file) and the photo is not in the "
    "trash — resolve by inspecting the file. Never retried automatically.";
// {path}, {system error}.
inline constexpr const char* kNameUnreadable =
    "crashed while the OS trash call was in flight; this photo's name {} can't be read ({}) and "
    "the photo is not in the trash — resolve by inspecting the file. Never retried "
    "automatically.";
// Unresolved, said of the disk as this look found it.
inline constexpr const char* kNowhere =
    "not at its name, not in the Trash, and no safety copy is left; if you emptied the Trash, it "
    "is gone";
// Unresolved: {the mount point the library is reached through}, {where that trash would be}. The
// photo is not at its name and in no trash this look could reach, and it may be in one above that
// mount point.
inline constexpr const char* kTrashOutOfReach =
    "crashed while the OS trash call was in flight; the photo is not at its name, and it may be in "
    "a trash Quendry can't reach from here: {} shows only a folder of its disk, and that trash "
    "would be {}, which only a mount of that top shows, and no mount shows it now — mount that "
    "top and open the library there, or resolve by inspecting that folder. Never retried "
    "automatically.";
// Where a trash beyond reach would be, said in the sentences of a photo that may be in it: {the
// user id its folder is named with}. A call makes its trash at the top of the photo's own device,
// which on btrfs is the top of the subvolume that holds it.
inline constexpr const char* kTrashAtDiskTop =
    "the folder .Trash-{0} (or .Trash/{0}) at the top of that disk";
inline constexpr const char* kTrashAtSubvolumeTop =
    "the folder .Trash-{0} (or .Trash/{0}) at the top of the btrfs subvolume that holds the "
    "library";
// Unresolved: {safety link}.
inline constexpr const char* kOnlyUnderLink =
    "crashed while the OS trash call was in flight; the photo's only name is its safety link {} "
    "and its own name could not be given back — resolve by inspecting the file. Never retried "
    "automatically.";
// Unresolved: {safety link}, {system error}.
inline constexpr const char* kNotNamedBeside =
    "crashed while the OS trash call was in flight; the photo's only name is its safety link {}, "
    "another file has its own name, and no name could be made for it beside that file ({}) — "
    "resolve by inspecting the file. Never retried automatically.";

}  // namespace quendry::mutate::texts
