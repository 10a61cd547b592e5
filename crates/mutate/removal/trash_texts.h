// The fixed texts of the trash call, the drive check, the self-check, the removal runner and the
// copy to a folder. Where a text once named a drive letter it names the volume's mount point.
#pragma once

namespace quendry::mutate::texts {

// The trash call with its safety link.
inline constexpr const char* kUnidentifiable =
    "this file can't be identified; it was left untouched";
// Like kNoName, this text has no placeholder and only says why the path itself can't be worked on.
inline constexpr const char* kNoParent = "the file has no parent folder";
inline constexpr const char* kNoName = "the file has no name";
// The one placeholder sits inside the parentheses mid-sentence, between 'recycling' and the dash.
// The closing clause states that the file stayed as it was.
inline constexpr const char* kLinkUnsupported =
    "this drive can't hold the safety link Quendry makes before recycling ({}) — FAT32/exFAT "
    "drives can't — so the file was left untouched";
inline constexpr const char* kLinkNameExhausted =
    "couldn't reserve a name for the safety link; the file was left untouched";
// The placeholder is the last thing in the text, after 'at', so it takes a location. The wording
// only says the link may be there, asserting nothing about its presence.
inline constexpr const char* kLinkMismatch =
    "the safety link didn't match the photo; nothing was removed (the link made for it may be at "
    "{})";
// Ends in a newline, so it forms a whole output line. The placeholder follows 'but' with no space,
// so its filler must bring its own leading blank, as kLinkLeftNote does.
inline constexpr const char* kRecycledBut = "brevalith: recycled, but{}\n";
// Starts with a space and takes the link's location in its one placeholder. Dropped after
// kRecycledBut's 'but', it reads 'recycled, but (… couldn't remove its safety link …)'.
inline constexpr const char* kLinkLeftNote =
    " (Quendry couldn't remove its safety link {}; it is an extra name for the same photo and can "
    "be deleted once the photo is where you expect)";
// Two placeholders in order: first the failure inside the parentheses, then the name the photo is
// kept as.
inline constexpr const char* kOtherFileHasName =
    "the Recycle Bin call failed ({}) and a different file now has this photo's name; nothing was "
    "removed — the photo is kept as {}";
// Two placeholders in order: the file that was deleted, then the name it is kept as.
inline constexpr const char* kNotPutBack =
    "Windows deleted {} instead of recycling it, and Quendry could not put it back by itself; the "
    "photo is kept as {}";
// The second placeholder follows the closing parenthesis with no space or stop between them.
// Whatever fills it, possibly nothing, must carry its own separator.
inline constexpr const char* kPutBack =
    "Windows couldn't move this file to the Recycle Bin (it may be too big for it) and tried to "
    "delete it permanently; Quendry put the file back, untouched. ({}){}";

// What the trash itself answers.
inline constexpr const char* kDeletedNotRecycled =
    "the shell deleted the file instead of recycling it";
// Three causes share one text because the outcome is the same for each: the file stays untouched.
inline constexpr const char* kCannotRecycle =
    "this file can't go to the Recycle Bin on this drive (no Recycle Bin, the bin is turned off, "
    "or the file is too big for it); it was left untouched";
inline constexpr const char* kCouldNotRecycle = "Windows could not recycle the file: {}";
// Has no placeholder. Its closing clause says a missing receipt counts as a failure, not as a
// success.
inline constexpr const char* kNoReceipt =
    "Windows gave no Recycle Bin receipt for this file; treated as failed";

// The drive check.
inline constexpr const char* kNetworkShare =
    "this folder is on a network share, which has no Recycle Bin";
// Here and in the next three drive texts the placeholder sits right before a colon, so each reads
// 'drive X:' with whatever fills it.
inline constexpr const char* kRemovableDrive =
    "drive {}: is removable storage (a USB stick or memory card), which has no Recycle Bin";
inline constexpr const char* kNetworkDrive =
    "drive {}: is a network drive, which has no Recycle Bin";
inline constexpr const char* kCdDrive = "drive {}: is a CD/DVD drive";
inline constexpr const char* kNotLocalDisk = "drive {}: is not a local disk Windows can recycle on";
// Has no placeholder: this is the case where the volume could not be named at all.
inline constexpr const char* kDriveUnidentified = "this folder's drive can't be identified";

// The self-check.
inline constexpr const char* kSentinelDirFailed = "cannot create the sentinel dir: {}";
inline constexpr const char* kSentinelWriteFailed = "cannot write the sentinel: {}";
// This is the body written into the sentinel file, so anyone who finds the file can tell from it
// alone what it is. The two texts above take the underlying error.
inline constexpr const char* kSentinelText =
    "Quendry Photo Cleaner Trash verification sentinel. Safe to delete.";
// The three self-check results: the sentinel left its folder; success was reported but the file
// stayed; or the call refused outright. The refusal text takes the error and stresses that no
// permanent delete is tried instead.
inline constexpr const char* kCheckOk =
    "a sentinel file moved to the OS Trash/Recycle Bin and left its folder";
inline constexpr const char* kCheckStillPresent =
    "the Trash call reported success but the sentinel is still present — deletions on this "
    "machine may not behave as expected; do not rely on recovery from the Trash";
inline constexpr const char* kCheckRefused =
    "the OS Trash refused a sentinel file ({}); Brevalith never falls back to permanent deletion, "
    "so removals would fail rather than destroy — but this machine's Trash needs attention before "
    "real use";

// The removal runner.
inline constexpr const char* kRootUnresolvable =
    "the library root {} cannot be resolved ({}); nothing was touched";
inline constexpr const char* kRootMoved =
    "the library root {} now resolves to {} — it is not the folder that was reviewed; nothing "
    "was touched";
inline constexpr const char* kAbandoned =
    "group abandoned after an OS trash failure (SPEC §10.2 step 3)";
inline constexpr const char* kCancelled = "cancelled before this item was touched";
// One text covers both states an earlier run can leave undecided: INDETERMINATE, and TRASHING with
// no recovery since.
inline constexpr const char* kUnresolved =
    "a previous run left this item's outcome unresolved (INDETERMINATE, or TRASHING with no "
    "recovery pass since); it is never retried automatically and needs human resolution";
// The placeholder is a quoted tier name of the kind plan_tier_text returns, such as 'similar'.
inline constexpr const char* kTierNotAuto =
    "tier '{}' may not be auto-pre-marked; a human must decide this item (SPEC §10.1)";
inline constexpr const char* kLastSurvivor =
    "refusing to remove the group's last surviving member (SPEC §10.3)";
inline constexpr const char* kNoLongerExists =
    "file no longer exists (moved or already removed since the scan)";
inline constexpr const char* kCannotStat = "cannot stat the file: {}";
inline constexpr const char* kIsSymlink =
    "path is a symlink; refusing to trash it (the reviewed content is the target)";
inline constexpr const char* kIsDirectory = "path is a directory, not a file";
inline constexpr const char* kHardLinks =
    "file has {} hard links: it is the same data under multiple names, not a duplicate copy";
// Fits kHardLinks's count slot, giving 'file has an undeterminable number of hard links'.
inline constexpr const char* kUndeterminableCount = "an undeterminable number of";
inline constexpr const char* kNoLiveIdentity = "cannot read live identity: {}";
// The reviewed size goes first and the live one second, joined by an arrow, as in '1200 → 1350'.
inline constexpr const char* kSizeChanged = "size changed since review ({} → {})";
inline constexpr const char* kMtimeChanged = "modification time changed since review";
inline constexpr const char* kNoStableId =
    "the live file has no stable id, so it cannot be shown to be the reviewed file";
inline constexpr const char* kIdChanged =
    "stable file id changed since review (the path now names a different file)";
// Takes the survivor first and its failure reason second, inside parentheses. A reason text such
// as kMtimeChanged can be set inside it.
inline constexpr const char* kSurvivorFailed =
    "the group's survivor {} failed revalidation ({}); refusing to remove any member (SPEC §10.3)";
inline constexpr const char* kCannotHash = "cannot hash the file: {}";
inline constexpr const char* kContentChanged = "file CONTENT changed since review (hash mismatch)";
inline constexpr const char* kIntentNotRecorded =
    "refusing to touch this file: the journal would not record the intent ({})";
inline constexpr const char* kTrashedFrom = "moved to OS Trash/Recycle Bin from {}";
inline constexpr const char* kTrashCallFailed = "OS trash call failed: {}";
inline constexpr const char* kTargetNoIdentity =
    "the removal target {} has no readable identity, so it cannot be shown to be the file that "
    "was reviewed; refusing to trash it";
inline constexpr const char* kSurvivorUnreadable =
    "the survivor {} is no longer readable; refusing to remove any member of its group (SPEC "
    "§10.3)";
// Three placeholders in order: the path, the survivor, and the stable id the two now share.
inline constexpr const char* kSameAsSurvivor =
    "the path {} now names the SAME FILE as the survivor {} (stable id {}); refusing to remove it "
    "(SPEC §10.3)";
inline constexpr const char* kTargetChanged =
    "the path came to name a different file after revalidation; refusing to trash it";
inline constexpr const char* kSurvivorChanged =
    "the survivor {} came to name a different file after revalidation; refusing to remove any "
    "member of its group (SPEC §10.3)";
inline constexpr const char* kTargetUnresolvable =
    "the removal target {} cannot be resolved ({}); refusing to trash it";
// Three placeholders in order: the target, what it now resolves to, and the library it is outside
// of.
inline constexpr const char* kTargetOutside =
    "the removal target {} now resolves to {}, outside the selected library {}; refusing to "
    "trash it";
// One line per outcome gathered before a journal failure stopped a run, so that what already
// moved is never hidden.
inline constexpr const char* kStoppedOutcomeLine =
    "[run] stopped by a journal error ({}); outcome so far: {} {} (group '{}'): {}\n";

}  // namespace quendry::mutate::texts

namespace quendry::mutate::texts {

// The copy to a folder.
inline constexpr const char* kDestMissing = "the destination folder does not exist";
inline constexpr const char* kDestNotFolder = "the destination is not a folder";
inline constexpr const char* kDestNotWritable = "the destination folder cannot be written to: {}";
inline constexpr const char* kDestInsideLibrary =
    "the destination is inside the library being scanned ({}) — copies placed there would be "
    "found as duplicates of their own originals on the next scan; choose a folder outside the "
    "library";
inline constexpr const char* kDestUnresolvable =
    "the destination path cannot be resolved, so it cannot be shown to be outside the library: {}";
inline constexpr const char* kFolderReadOnly = "the folder is marked read-only";
// The reason goes after the dash, for example 'not copied — the source path has no file name'.
inline constexpr const char* kNotCopied = "not copied — {}";
inline constexpr const char* kNoFileName = "the source path has no file name";
inline constexpr const char* kCannotCreate = "could not create the destination file: {}";
// The count is literal text, not a placeholder. If the number of names tried ever changes, this
// text has to change with it.
inline constexpr const char* kNamesExhausted =
    "10000 files in the destination already use this name";
inline constexpr const char* kCannotOpenSource = "could not open the source: {}";
inline constexpr const char* kCopyIncomplete = "the copy did not complete: {}";
inline constexpr const char* kCopyNotFlushed = "the copy could not be flushed to disk: {}";
inline constexpr const char* kCopyNotReadBack = "the copy could not be read back to verify it: {}";
inline constexpr const char* kCopyMismatch = "the copy did not match the source when read back";
// This and the kPartial reasons below each complete a clause about the partial copy, beginning
// with 'it' or 'the path'.
inline constexpr const char* kNoIdentityRecorded = "its identity was never recorded";
inline constexpr const char* kPartialCannotStat = "it cannot be stat'd: {}";
inline constexpr const char* kPartialIsSymlink = "the path is now a symlink";
inline constexpr const char* kPartialNoIdentity = "its live identity cannot be read";
inline constexpr const char* kPartialOtherFile = "the path now names a different file";
inline constexpr const char* kPartialNotRemoved = "it could not be removed: {}";
inline constexpr const char* kPartialRemoved = "{}; the partial copy was removed";
// kPartialRemoved takes one reason; this text takes two, the copy failure first and why removal
// failed second. For example: 'the copy did not complete: …; the partial copy could NOT be removed
// and was left in place (the path is now a symlink)'.
inline constexpr const char* kPartialLeft =
    "{}; the partial copy could NOT be removed and was left in place ({}) — delete it yourself; "
    "it is not a usable copy";
// Starts with a tag and ends with a newline, so it forms a whole log line. It says the copy goes
// on without the journal rather than stopping.
inline constexpr const char* kIntentNotJournaled =
    "[copy] the intent could not be journaled ({}); continuing unjournaled\n";

}  // namespace quendry::mutate::texts
