// The fixed texts of the trash call, the drive check, the self-check, the removal runner and the
// copy to a folder. Where a text once named a drive letter it names the volume's mount point.
#pragma once

namespace quendry::mutate::texts {

// The trash call with its safety link.
inline constexpr const char* kUnidentifiable =
    "this file can't be identified; it was left untouched";
// Like the other texts in this group that have no {} slot, this one is used as it stands. The
// texts that do have slots take one argument per {}, in the order the slots appear.
inline constexpr const char* kNoParent = "the file has no parent folder";
inline constexpr const char* kNoName = "the file has no name";
inline constexpr const char* kLinkUnsupported =
    "this drive can't hold the safety link Quendry makes before recycling ({}) — FAT32/exFAT "
    "drives can't — so the file was left untouched";
// Covers the case where no free name could be found for the safety link. Like the texts before it,
// it says that the file was not touched.
inline constexpr const char* kLinkNameExhausted =
    "couldn't reserve a name for the safety link; the file was left untouched";
// The single slot, at the very end, takes the place where the leftover link may be found.
inline constexpr const char* kLinkMismatch =
    "the safety link didn't match the photo; nothing was removed (the link made for it may be at "
    "{})";
// The slot follows "but" with no space, so whatever fills it must start with its own space, as
// kLinkLeftNote does. This is the only text here that ends in a newline.
inline constexpr const char* kRecycledBut = "brevalith: recycled, but{}\n";
inline constexpr const char* kLinkLeftNote =
    " (Quendry couldn't remove its safety link {}; it is an extra name for the same photo and can "
    "be deleted once the photo is where you expect)";
// Two slots: first the failure detail from the Recycle Bin call, then the name the photo is now
// kept under.
inline constexpr const char* kOtherFileHasName =
    "the Recycle Bin call failed ({}) and a different file now has this photo's name; nothing was "
    "removed — the photo is kept as {}";
// Two slots: first the name that was deleted, then the name the photo is kept under.
inline constexpr const char* kNotPutBack =
    "Windows deleted {} instead of recycling it, and Quendry could not put it back by itself; the "
    "photo is kept as {}";
// Two slots: the detail inside the parentheses, then text placed right after the closing
// parenthesis, which must bring its own leading space.
inline constexpr const char* kPutBack =
    "Windows couldn't move this file to the Recycle Bin (it may be too big for it) and tried to "
    "delete it permanently; Quendry put the file back, untouched. ({}){}";

// What the trash itself answers.
inline constexpr const char* kDeletedNotRecycled =
    "the shell deleted the file instead of recycling it";
// Unlike kCouldNotRecycle just below, this text has no slot and says the file was left untouched.
inline constexpr const char* kCannotRecycle =
    "this file can't go to the Recycle Bin on this drive (no Recycle Bin, the bin is turned off, "
    "or the file is too big for it); it was left untouched";
inline constexpr const char* kCouldNotRecycle = "Windows could not recycle the file: {}";
// The wording records that a missing receipt is counted as a failure, not as a success.
inline constexpr const char* kNoReceipt =
    "Windows gave no Recycle Bin receipt for this file; treated as failed";

// The drive check.
inline constexpr const char* kNetworkShare =
    "this folder is on a network share, which has no Recycle Bin";
// In the drive texts the slot sits directly before a colon, so the argument is the drive's name
// with nothing added to it.
inline constexpr const char* kRemovableDrive =
    "drive {}: is removable storage (a USB stick or memory card), which has no Recycle Bin";
inline constexpr const char* kNetworkDrive =
    "drive {}: is a network drive, which has no Recycle Bin";
inline constexpr const char* kCdDrive = "drive {}: is a CD/DVD drive";
inline constexpr const char* kNotLocalDisk = "drive {}: is not a local disk Windows can recycle on";
inline constexpr const char* kDriveUnidentified = "this folder's drive can't be identified";

// The self-check.
inline constexpr const char* kSentinelDirFailed = "cannot create the sentinel dir: {}";
// Each sentinel failure text takes the underlying error detail in its one slot.
inline constexpr const char* kSentinelWriteFailed = "cannot write the sentinel: {}";
// Meant as the sentinel file's own contents, so anyone who finds it in the Trash can tell what it
// is.
inline constexpr const char* kSentinelText =
    "Quendry Photo Cleaner Trash verification sentinel. Safe to delete.";
inline constexpr const char* kCheckOk =
    "a sentinel file moved to the OS Trash/Recycle Bin and left its folder";
// The result when the trash call reports success but the sentinel is still in its folder.
inline constexpr const char* kCheckStillPresent =
    "the Trash call reported success but the sentinel is still present — deletions on this "
    "machine may not behave as expected; do not rely on recovery from the Trash";
// The slot, in parentheses, takes the refusal detail. The text says removals fail rather than fall
// back to permanent deletion.
inline constexpr const char* kCheckRefused =
    "the OS Trash refused a sentinel file ({}); Brevalith never falls back to permanent deletion, "
    "so removals would fail rather than destroy — but this machine's Trash needs attention before "
    "real use";

}  // namespace quendry::mutate::texts
