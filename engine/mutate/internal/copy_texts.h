// The fixed texts of the copy to a folder.
#pragma once

namespace quendry::mutate::texts {

// The copy to a folder.
inline constexpr const char* kDestMissing = "the destination folder does not exist";
// Said for a path that exists but is not a folder; kDestMissing is for one that is not there.
inline constexpr const char* kDestNotFolder = "the destination is not a folder";
inline constexpr const char* kDestNotWritable = "the destination folder cannot be written to: {}";
inline constexpr const char* kDestInsideLibrary =
    "the destination is inside the library being scanned ({}) — copies placed there would be "
    "found as duplicates of their own originals on the next scan; choose a folder outside the "
    "library";
// A destination whose real path is unknown is refused rather than taken to lie outside the
// library.
inline constexpr const char* kDestUnresolvable =
    "the destination path cannot be resolved, so it cannot be shown to be outside the library: {}";
inline constexpr const char* kFolderReadOnly = "the folder is marked read-only";
// Wraps one reason: with kFolderReadOnly it reads "not copied — the folder is marked read-only".
inline constexpr const char* kNotCopied = "not copied — {}";
inline constexpr const char* kNoFileName = "the source path has no file name";
inline constexpr const char* kCannotCreate = "could not create the destination file: {}";
// The count 10000 is written into the text, not filled in from a placeholder.
inline constexpr const char* kNamesExhausted =
    "10000 files in the destination already use this name";
inline constexpr const char* kCannotOpenSource = "could not open the source: {}";
inline constexpr const char* kCopyIncomplete = "the copy did not complete: {}";
inline constexpr const char* kCopyNotFlushed = "the copy could not be flushed to disk: {}";
inline constexpr const char* kCopyNotReadBack = "the copy could not be read back to verify it: {}";
// No placeholder here: the copy was read back, and it differed from the source.
inline constexpr const char* kCopyMismatch = "the copy did not match the source when read back";
// These texts read as the second placeholder of kPartialLeft: with kCopyMismatch first and
// kPartialIsSymlink second it reads "...; the partial copy could NOT be removed and was left in
// place (the path is now a symlink) — ...".
inline constexpr const char* kNoIdentityRecorded = "its identity was never recorded";
inline constexpr const char* kPartialCannotStat = "it cannot be stat'd: {}";
inline constexpr const char* kPartialIsSymlink = "the path is now a symlink";
inline constexpr const char* kPartialNoIdentity = "its live identity cannot be read";
inline constexpr const char* kPartialOtherFile = "the path now names a different file";
inline constexpr const char* kPartialNotRemoved = "it could not be removed: {}";
// The placeholder takes what went wrong with the copy, such as kCopyMismatch.
inline constexpr const char* kPartialRemoved = "{}; the partial copy was removed";
inline constexpr const char* kPartialLeft =
    "{}; the partial copy could NOT be removed and was left in place ({}) — delete it yourself; "
    "it is not a usable copy";
// Unlike the reasons above, these two open with a [copy] tag and end in a newline, so each is a
// line of its own.
inline constexpr const char* kIntentNotJournaled =
    "[copy] the intent could not be journaled ({}); continuing unjournaled\n";
// The library's place could not be recorded beside the intent: {the journal's error}.
inline constexpr const char* kPlaceNotJournaled =
    "[copy] the library's place could not be journaled ({}); an interrupted copy will be named "
    "where it was recorded\n";

}  // namespace quendry::mutate::texts
