// The display texts of JournalError.
#include "engine/mutate/journal/journal_error.h"

#include <fmt/format.h>

#include "engine/platform/overloaded.h"
#include "engine/platform/path_components.h"
#include "engine/platform/utf8.h"

namespace quendry::mutate {
namespace {

// Inside "journal sqlite: {}" when the disk is full: SQLite's own text would say "disk I/O error"
// for some of these, which reads as a failing disk.
constexpr const char* kJournalsDiskFull = "the disk holding the journals folder {} is full";
// Used when the failure carries no database path to name a folder from.
constexpr const char* kJournalsDiskFullNoPath = "the disk holding the journals folder is full";

// Only a disk-full failure is rewritten. Example: for a database at /v/journals/run.db, the text
// names the folder part of that path, passed through utf8_lossy so a non-UTF-8 name still prints.
std::string sqlite_cause(const sqlite::Failure& f) {
  if (!f.disk_full()) return f.text();
  if (f.database.empty()) return kJournalsDiskFullNoPath;
  return fmt::format(kJournalsDiskFull, utf8_lossy(parent_folder(f.database)));
}

}  // namespace

// Only Sqlite and Io can report a full disk; every other kind is a refusal decided by the journal
// code, so it answers false.
bool JournalError::disk_full() const {
  if (const auto* s = get<Sqlite>()) return s->error.disk_full();
  if (const auto* io = get<Io>()) return io->error.kind() == OsErrorKind::NoSpace;
  return false;
}

// The visit needs a handler for every alternative, so adding one to Variant does not compile until
// it has a text here.
std::string JournalError::text() const {
  using J = JournalError;
  return std::visit(
      Overloaded{
          [](const J::Sqlite& v) {
            return fmt::format("journal sqlite: {}", sqlite_cause(v.error));
          },
          [](const J::Io& v) { return fmt::format("journal io: {}", v.error.text()); },
          [](const J::SchemaVersion& v) {
            // found is -1 when the stored version text is not a number.
            return fmt::format(
                "journal schema {} != {}: refusing to reinterpret a journal that may describe "
                "in-flight deletions",
                v.found, v.expected);
          },
          [](const J::NotInitialised&) {
            return std::string(
                "this is not an initialised Brevalith journal: acquiring the run lease is what "
                "creates one, and `open` never writes");
          },
          [](const J::IsACopy& v) {
            return fmt::format(
                "this journal was created as file {} but is now file {}: it is a COPY. Running "
                "against a copy while another run holds the original would give two runs the "
                "same lease. If this is a deliberate restore, the copy must be adopted "
                "explicitly.",
                v.created_as, v.now);
          },
          [](const J::NotAJournal&) {
            return std::string(
                "a file already exists at this path and is not a Brevalith journal, so it will "
                "not be opened for writing: creating a journal here would overwrite whatever it "
                "is");
          },
          [](const J::NoPhysicalStamp&) {
            return std::string(
                "this journal carries no physical identity stamp, so it cannot be told apart "
                "from a copy of itself: two copies taken before either was opened would each "
                "stamp themselves and both would then be valid. Journals created by this "
                "version are stamped when they are created");
          },
          [](const J::IdentityUndeterminable&) {
            return std::string(
                "the physical identity of the open journal could not be determined, so this run "
                "cannot prove it is writing to the database it was admitted for");
          },
          [](const J::PathReplaced& v) {
            // The struct holds admitted first, but the text prints opened first. take_lease_row
            // fills these with the expected journal_uuid and the one read through the connection.
            return fmt::format(
                "this connection opens journal {}, but the run was admitted for {}: the "
                "pathname was replaced between admission and use",
                v.opened, v.admitted);
          },
          [](const J::CheckpointIncomplete& v) {
            // take_lease_row's busy mapping builds this with busy 1 and log -1 when a read or
            // begin hit a busy journal, so "log=-1" means the log size is unknown.
            return fmt::format(
                "the lease record could not be checkpointed into the database (busy={}, log={}) "
                "— another connection holds it, or a reader is pinned to an older snapshot. "
                "The record would remain in a WAL named after one pathname, where another name "
                "for the same database cannot see it. Refusing rather than admitting on a "
                "record that is not universally legible.",
                v.busy, v.log);
          },
          [](const J::NoLease&) {
            return std::string(
                "refusing a journal mutation without the run lease for THIS journal: a writer "
                "that does not hold the lease cannot know what the run that does is in the "
                "middle of");
          },
          [](const J::TransitionRefused& v) {
            // take_lease_row also uses this kind for the lease record, with group '<lease>' and
            // path 'lease_owner', so the same text reports a lease write that changed a number of
            // rows other than 1.
            return fmt::format(
                "journal refused to move '{}' (group '{}') to {}: {} rows matched, expected "
                "exactly 1 — the row is already terminal, is owned by another run, or is "
                "absent. Nothing was touched on disk.",
                v.path, v.group_id, item_state_text(v.to), v.matched);
          },
      },
      value);
}

}  // namespace quendry::mutate
