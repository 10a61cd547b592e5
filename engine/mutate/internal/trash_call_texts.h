// The fixed texts of the trash call with its safety link, of what the trash answers and of the
// volume check. Where a text once named a drive letter it names the volume's mount point.
#pragma once

namespace quendry::mutate::texts {

// The trash call with its safety link.
inline constexpr const char* kUnidentifiable =
    "this file can't be identified; it was left untouched";
inline constexpr const char* kNoParent = "the file has no parent folder";
inline constexpr const char* kNoName = "the file has no name";
inline constexpr const char* kLinkUnsupported =
    "this volume can't hold the safety link Quendry makes before moving a file to the trash ({}) "
    "— FAT32/exFAT volumes can't — so the file was left untouched";
// The link could not be made for want of room: the folder's disk is full (its name follows).
inline constexpr const char* kLinkNoRoom =
    "this volume can't hold the safety link Quendry makes before moving a file to the trash (the "
    "disk holding {} is full), so the file was left untouched";
inline constexpr const char* kLinkNameExhausted =
    "couldn't reserve a name for the safety link; the file was left untouched";
inline constexpr const char* kLinkMismatch =
    "the safety link didn't match the photo; nothing was removed (the link made for it may be at "
    "{})";
inline constexpr const char* kTrashedBut = "brevalith: moved to the trash, but{}\n";
inline constexpr const char* kLinkLeftNote =
    " (Quendry couldn't remove its safety link {}; it is an extra name for the same photo and can "
    "be deleted once the photo is where you expect)";
inline constexpr const char* kOtherFileHasName =
    "the trash call failed ({}) and a different file now has this photo's name; nothing was "
    "removed — the photo is kept as {}";
inline constexpr const char* kNotPutBack =
    "the system deleted {} instead of moving it to the trash, and Quendry could not put it back "
    "by itself; the photo is kept as {}";
inline constexpr const char* kPutBack =
    "the system couldn't move this file to the trash (it may be too big for it) and tried to "
    "delete it permanently; Quendry put the file back, untouched. ({}){}";

// What the trash itself answers.
inline constexpr const char* kDeletedNotTrashed =
    "the move into the trash reported success, but the file did not arrive there";
inline constexpr const char* kCannotTrash =
    "this file can't go to the trash on its volume (no trash this user may use there); it was "
    "left untouched";
// The volume had no room for the trash folder or its record; its mount point follows.
inline constexpr const char* kCannotTrashFull =
    "this file can't go to the trash on its volume (the disk holding {} is full); it was left "
    "untouched";
inline constexpr const char* kCouldNotTrash = "the system could not move the file to the trash: {}";
inline constexpr const char* kNoReceipt =
    "the system gave no trash receipt for this file; treated as failed";

// The volume check.
inline constexpr const char* kReadOnlyVolume =
    "{} is mounted read-only, so nothing on it can be moved to the trash";
// The second placeholder says what is wrong with the volume's trash.
inline constexpr const char* kLocalNoTrash = "{} has no trash Quendry can use — {}";
inline constexpr const char* kRemovableNoTrash =
    "{} is removable storage (a USB stick or memory card) without a trash Quendry can use — {}";
inline constexpr const char* kNoSafetyLinkVolume =
    "{} can't hold the safety link Quendry makes before moving a photo to the trash (FAT32/exFAT "
    "volumes can't)";
inline constexpr const char* kNetworkDrive = "{} is a network volume, which has no trash";
inline constexpr const char* kCdDrive = "{} is a CD/DVD, which is read-only";
inline constexpr const char* kNotLocalDisk =
    "{} is not a local disk the system can move files to the trash on";
inline constexpr const char* kDriveUnidentified = "this folder's volume can't be identified";

}  // namespace quendry::mutate::texts
