// The journal file: URI form, creation, schema and stamp as another program reads them, and
// refusal of copies, foreign files and other schema versions.
#include "engine/mutate/journal/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "engine/mutate/journal/journal_lease_row.h"
#include "engine/mutate/journal/journal_resolutions.h"
#include "engine/mutate/journal/journal_run.h"
#include "engine/mutate/lease/lease.h"
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/tests/test_support.h"
#include "engine/platform/path_components.h"
#include "engine/platform/sqlite_vfs.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/volume_id.h"

namespace quendry::mutate {
namespace {

using testing::LeaseWorld;
using testing::read_file;
using testing::shell;
using testing::sql_exec;
using testing::sql_text;
using testing::TempDir;
using testing::write_file;

// Creates the library's journal the only way there is: by taking and dropping its lease.
std::string make_journal(const LeaseWorld& w, const std::string& anchor) {
  {
    // The lease lives only in this block, so it is released before the path is looked up; a
    // journal is created by the acquire itself, and the release leaves the file in place for the
    // caller.
    auto lease = acquire_run_lease(anchor);
    EXPECT_TRUE(lease.ok()) << lease.error().text();
  }
  // The path is computed from the anchor alone, so on any failure the helper returns an empty
  // string and the caller's later checks fail on it.
  auto path = journal_path_for_library(anchor);
  EXPECT_TRUE(path.ok());
  (void)w;
  return path.ok() ? *path : std::string();
}

// The file id as another program sees the file: the inode from stat(1), after the volume's text
// as the folder's own probe names it.
std::string file_id_by_stat_tool(const std::string& path) {
  // The volume probe takes a folder descriptor rather than a path, so the journal's parent folder
  // is opened read-only as a directory.
  auto folder = sys::open(parent_folder(path), O_RDONLY | O_DIRECTORY);
  if (!folder) return "";
  // The result has the form volume text, a colon, then the inode that stat(1) prints for %i. It is
  // built outside the journal code, so the stamp the journal stores can be checked against it. The
  // path is wrapped in single quotes for the shell.
  return probe_volume_id(folder->get()).text + ":" + shell("stat -c %i '" + path + "'");
}

// Only three characters are escaped, as lowercase hex: '?' becomes %3f, '#' becomes %23 and '%'
// becomes %25. So "/p%41" becomes "/p%2541" and does not decode back to "/pA". Spaces, backslashes
// and valid multibyte UTF-8 pass unchanged, while the invalid byte is replaced by the three bytes
// in the expected text.
TEST(SqliteUriForPath, EscapesOnlyPercentQuestionMarkAndHash) {
  struct Case {
    std::string path, uri;
  } cases[] = {
      {"/home/a b/x?y#z.db", "/home/a b/x%3fy%23z.db"},
      {"/p%41/j.db", "/p%2541/j.db"},
      {"/a\\b/c.db", "/a\\b/c.db"},
      {"/caf\xc3\xa9/j.db", "/caf\xc3\xa9/j.db"},
      {"/bad\xff/j.db", "/bad\xef\xbf\xbd/j.db"},
  };
  // Streaming the input path labels whichever case fails.
  for (const Case& c : cases) EXPECT_EQ(sqlite_uri_for_path(c.path), c.uri) << c.path;
}

TEST(SqliteUriForPath, TheProbeReadsTheFileWhoseNameNeedsEscaping) {
  LeaseWorld w;
  // A private root whose name holds every character a URI would reinterpret; "%41" would
  // otherwise decode to "A" and the probe would read another file.
  TempDir t;
  // The root's name holds each of the three characters that the URI form escapes.
  const std::string odd = t / "st%41te?x#y";
  // The journal location follows XDG_STATE_HOME while this guard is in scope, so the journal is
  // created under the odd root.
  testing::ScopedEnv local("XDG_STATE_HOME", odd);
  const std::string journal = make_journal(w, w.anchor());
  // rfind from position 0 is a prefix test: it proves the journal really landed under the odd
  // root.
  ASSERT_EQ(journal.rfind(odd, 0), 0u) << journal;
  // The immutable probe opens the file through its URI, while sql_text opens it by plain path.
  // Equal values show that the escaped URI names the same file.
  auto uuid = read_journal_uuid_immutable(journal);
  ASSERT_TRUE(uuid.ok()) << uuid.error().text();
  EXPECT_EQ(*uuid, sql_text(journal, "SELECT value FROM meta WHERE key = 'journal_uuid'"));
}

TEST(JournalFile, SchemaStampAndModeAsAnotherProgramReadsThem) {
  // The check reads the journal through the stand-alone sqlite3 program, so without that program
  // the test is skipped rather than failed.
  if (shell("command -v sqlite3").empty()) GTEST_SKIP() << "the sqlite3 program is missing";
  LeaseWorld w;
  const std::string journal = make_journal(w, w.anchor());
  // With immutable=1 the sqlite3 program takes no locks and writes no side files. Its reads
  // therefore leave the journals folder as the lease left it, which the listing at the end depends
  // on.
  const std::string ro = "sqlite3 'file:" + journal + "?immutable=1' ";

  // Ordering by rowid gives creation order, and the text is compared verbatim, so any change to a
  // column, its order, spacing or STRICT shows here.
  EXPECT_EQ(shell(ro + "\"SELECT type || ' ' || name || ': ' || sql FROM sqlite_schema WHERE "
                       "sql IS NOT NULL ORDER BY rowid\""),
            R"(table meta: CREATE TABLE meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT
table runs: CREATE TABLE runs (
  run_id     TEXT PRIMARY KEY,
  started_at TEXT NOT NULL
) STRICT
table groups: CREATE TABLE groups (
  run_id          TEXT NOT NULL,
  group_id        TEXT NOT NULL,
  tier            TEXT NOT NULL,
  survivor_path   TEXT NOT NULL,
  survivor_reason TEXT NOT NULL,
  survivor_hash   TEXT NOT NULL,
  member_count    INTEGER NOT NULL,
  PRIMARY KEY (run_id, group_id)
) STRICT
table items: CREATE TABLE items (
  run_id       TEXT NOT NULL,
  group_id     TEXT NOT NULL,
  path         TEXT NOT NULL,
  file_id      TEXT,
  size_bytes   INTEGER NOT NULL,
  mtime_ns     INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  state        TEXT NOT NULL,
  detail       TEXT,
  trash_id     TEXT,
  PRIMARY KEY (run_id, group_id, path)
) STRICT
index idx_items_state: CREATE INDEX idx_items_state ON items(state)
table copies: CREATE TABLE copies (
  run_id      TEXT NOT NULL,
  source_path TEXT NOT NULL,
  dest_dir    TEXT NOT NULL,
  dest_path   TEXT,
  state       TEXT NOT NULL,
  detail      TEXT,
  PRIMARY KEY (run_id, source_path)
) STRICT
index idx_copies_state: CREATE INDEX idx_copies_state ON copies(state)
table resolutions: CREATE TABLE resolutions (
  run_id      TEXT NOT NULL,
  group_id    TEXT NOT NULL,
  path        TEXT NOT NULL,
  resolved_by TEXT NOT NULL,
  detail      TEXT NOT NULL,
  resolved_at TEXT NOT NULL,
  PRIMARY KEY (run_id, group_id, path)
) STRICT
table run_ends: CREATE TABLE run_ends (
  run_id   TEXT PRIMARY KEY,
  ended_by TEXT NOT NULL,
  ended_at TEXT NOT NULL
) STRICT)");

  // The lease was released, so no owner record is left; the rest stands in the main file.
  EXPECT_EQ(shell(ro + "\"SELECT key FROM meta ORDER BY key\""),
            "db_physical_id\njournal_uuid\nschema_version");
  // The stored version is compared as text, "2", the same number the refusal messages in the
  // schema-version test name as expected.
  EXPECT_EQ(shell(ro + "\"SELECT value FROM meta WHERE key = 'schema_version'\""), "2");
  // The physical stamp must equal the volume:inode pair computed independently by stat(1).
  EXPECT_EQ(shell(ro + "\"SELECT value FROM meta WHERE key = 'db_physical_id'\""),
            file_id_by_stat_tool(journal));
  // The journal's uuid is expected to be exactly 32 lowercase hex characters with no dashes.
  const std::string uuid = shell(ro + "\"SELECT value FROM meta WHERE key = 'journal_uuid'\"");
  EXPECT_EQ(uuid.size(), 32u);
  EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos) << uuid;

  // WAL is recorded in the file header (bytes 18 and 19 are 2); an immutable reader cannot
  // report it, so ask through a copy.
  const std::string header = read_file(journal).substr(18, 2);
  // The expected string is built with an explicit length of 2 so that both bytes are compared as
  // data.
  EXPECT_EQ(header, std::string("\x02\x02", 2));
  const std::string copy = w.dir / "copy.db";
  // The copy is placed in the test's own folder, not the journals folder, so the listing below
  // still sees only the journal. A normal open of the copy reports the mode stored in the header.
  std::filesystem::copy_file(journal, copy);
  EXPECT_EQ(shell("sqlite3 '" + copy + "' 'PRAGMA journal_mode'"), "wal");
  // Nothing but the journal is left in the folder: no temporary, no side files.
  std::vector<std::string> names;
  // Any leftover -wal, -shm or .creating file would add a name and make the single-name comparison
  // fail.
  for (const auto& e : std::filesystem::directory_iterator(w.journals()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(journal).filename().string()});
}

TEST(JournalFile, EveryReadWriteConnectionIsSynchronousFull) {
  LeaseWorld w;
  auto sync = [](sqlite::Connection& db) {
    return db.query_text("PRAGMA synchronous")->value_or("");
  };
  {
    // The first acquire finds no journal, so its connection is the one that created the file.
    // Dropping it at the end of the block lets the acquire below open the existing file.
    auto created = acquire_run_lease(w.anchor());  // the connection that created the journal
    ASSERT_TRUE(created.ok()) << created.error().text();
    EXPECT_EQ(sync(created->connection()), "2");
  }
  auto lease = acquire_run_lease(w.anchor());  // an existing journal opened for the lease
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  EXPECT_EQ(sync(lease->connection()), "2");
  // open_journal succeeds while the lease is still held. Its connection is a separate read-write
  // one and must also be FULL.
  auto journal = open_journal(w.anchor(), "run-1");
  ASSERT_TRUE(journal.ok()) << journal.error().text();
  EXPECT_EQ(sync(journal->connection()), "2");
  EXPECT_EQ(journal->run_id(), "run-1");
  // Both connections name the same journal uuid, so they are open on the same file.
  EXPECT_EQ(journal->journal_uuid(), lease->journal_uuid());
}

TEST(OpenJournal, ALibraryWithoutAJournalIsNotInitialisedAndNothingIsCreated) {
  LeaseWorld w;
  // No lease was ever taken, so no journal exists for this anchor yet.
  auto journal = open_journal(w.anchor(), "run-1");
  ASSERT_FALSE(journal.ok());
  EXPECT_EQ(journal.error().text(),
            "this is not an initialised Brevalith journal: acquiring the run lease is what "
            "creates one, and `open` never writes");
  // The failed open left nothing in the journals folder.
  EXPECT_TRUE(std::filesystem::is_empty(w.journals()));
  // A library whose journal location cannot even be computed reads the same way.
  auto missing = open_journal(w.dir / "gone/brevalith-journal-anchor", "run-1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), JournalErrorKind::NotInitialised);
}

// Each stored value is read as an integer and compared with 2. "3" is reported as 3, while text
// that does not parse, including a leading space, is reported as -1. A leading plus sign parses as
// 2 and opens, which the empty expected text marks.
TEST(OpenJournal, AnotherSchemaVersionIsNeverReinterpreted) {
  struct Case {
    std::string stored;
    std::string text;
  } cases[] = {
      {"3",
       "journal schema 3 != 2: refusing to reinterpret a journal that may describe "
       "in-flight deletions"},
      {"two",
       "journal schema -1 != 2: refusing to reinterpret a journal that may describe "
       "in-flight deletions"},
      {"+2", ""},
      {" 2",
       "journal schema -1 != 2: refusing to reinterpret a journal that may describe "
       "in-flight deletions"},
  };
  LeaseWorld w;
  const std::string journal = make_journal(w, w.anchor());
  for (const Case& c : cases) {
    // The cases share one journal and each overwrites the stored version in turn. The journal
    // handle from the previous case is already gone by the time the next overwrite runs.
    sql_exec(journal, "UPDATE meta SET value = '" + c.stored + "' WHERE key = 'schema_version'");
    auto opened = open_journal(w.anchor(), "run-1");
    if (c.text.empty()) {
      EXPECT_TRUE(opened.ok()) << c.stored;
    } else {
      ASSERT_FALSE(opened.ok()) << c.stored;
      EXPECT_EQ(opened.error().text(), c.text);
    }
  }
}

TEST(JournalFile, ACopyAtAnotherLibrarysPathIsRefusedAsACopy) {
  LeaseWorld w;
  const std::string original = make_journal(w, w.anchor());
  const std::string other_lib = w.dir / "other";
  // The other library needs its folder to exist before its journal path can be derived.
  std::filesystem::create_directory(other_lib);
  auto other_path = journal_path_for_library(w.anchor_of(other_lib));
  ASSERT_TRUE(other_path.ok());
  // copy_file creates a new file with its own inode, so the copy's bytes carry the original's
  // stamp while its actual file id differs.
  std::filesystem::copy_file(original, *other_path);
  const std::string stamp =
      *sql_text(original, "SELECT value FROM meta WHERE key='db_physical_id'");
  // The copy's live file id is read in the same form as the stamp, so it can be compared with the
  // stamp.
  const std::string copy_id = *stable_file_id(*other_path);

  // The lease compares the stored stamp with the file's live id and refuses on a mismatch. The
  // message names both ids.
  auto lease = acquire_run_lease(w.anchor_of(other_lib));
  ASSERT_FALSE(lease.ok());
  EXPECT_EQ(lease.error().text(),
            "this journal was created as file " + stamp + " but is now file " + copy_id +
                ": it is a COPY. Running against a copy while another run holds the original "
                "would give two runs the same lease. If this is a deliberate restore, the copy "
                "must be adopted explicitly.");
  // The original library is unaffected.
  EXPECT_TRUE(acquire_run_lease(w.anchor()).ok());
}

TEST(JournalFile, AJournalWithoutItsStampIsRefused) {
  LeaseWorld w;
  const std::string journal = make_journal(w, w.anchor());
  // Only the stamp row is removed; the uuid and schema version stay.
  sql_exec(journal, "DELETE FROM meta WHERE key = 'db_physical_id'");
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_FALSE(lease.ok());
  // The journal error arrives wrapped in the lease's Journal error kind, and its inner kind names
  // the missing stamp.
  EXPECT_EQ(lease.error().kind(), MutateErrorKind::Journal);
  EXPECT_EQ(lease.error().get<MutateError::Journal>()->error.kind(),
            JournalErrorKind::NoPhysicalStamp);
}

TEST(JournalFile, AForeignFileAtTheJournalPathIsRefusedAndLeftUntouched) {
  const std::string not_a_journal =
      "a file already exists at this path and is not a Brevalith journal, so it will not be "
      "opened for writing: creating a journal here would overwrite whatever it is";
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string text;
  } cases[] = {
      {"empty file", [](const std::string& p) { write_file(p, ""); }, not_a_journal},
      {"database of another kind",
       [](const std::string& p) {
         // A valid database with a table the journal never uses, holding one row.
         sql_exec(p, "CREATE TABLE photos(x); INSERT INTO photos VALUES (1)");
       },
       not_a_journal},
      {"journal tables without records",
       [](const std::string& p) { sql_exec(p, "CREATE TABLE meta(key TEXT, value TEXT)"); },
       not_a_journal},
      {"garbage", [](const std::string& p) { write_file(p, std::string(4096, '\x5a')); },
       "journal sqlite: file is not a database"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE prefixes every failure inside the loop with the case name.
    SCOPED_TRACE(c.name);
    // Each case gets a fresh world, so a file left by one case cannot affect the next.
    LeaseWorld w;
    auto path = journal_path_for_library(w.anchor());
    ASSERT_TRUE(path.ok());
    c.make(*path);
    // The file's bytes are captured before the attempt, so the test can check that the refusal
    // wrote nothing.
    const std::string before = read_file(*path);
    auto lease = acquire_run_lease(w.anchor());
    ASSERT_FALSE(lease.ok());
    EXPECT_EQ(lease.error().text(), c.text);
    EXPECT_EQ(read_file(*path), before);
    // The refusal gave everything back: the registry does not refuse the next attempt.
    auto again = acquire_run_lease(w.anchor());
    // If the first refusal had left the lease held, this attempt would fail with a different text.
    // Getting the same refusal shows it was released.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().text(), c.text);
  }
}

TEST(JournalFile, ALeftoverOfAnInterruptedCreationDoesNotBlockTheNextOne) {
  LeaseWorld w;
  auto path = journal_path_for_library(w.anchor());
  ASSERT_TRUE(path.ok());
  // What a creator killed half-way leaves: a partial file under the temporary name, never at
  // the journal's own path.
  write_file(*path + ".creating", "partial");
  write_file(*path + ".creating-wal", "partial");
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  // The acquire removes both leftovers and then creates a journal that the immutable probe can
  // read.
  EXPECT_FALSE(std::filesystem::exists(*path + ".creating"));
  EXPECT_FALSE(std::filesystem::exists(*path + ".creating-wal"));
  EXPECT_TRUE(read_journal_uuid_immutable(*path).ok());
}

TEST(JournalFile, TheLogOfADeletedJournalDoesNotComeBackInTheNewOne) {
  LeaseWorld w;
  const std::string journal = make_journal(w, w.anchor());
  const std::string old_uuid =
      *sql_text(journal, "SELECT value FROM meta WHERE key = 'journal_uuid'");
  // The old journal's log holding an uncheckpointed change of its meta page, left behind when
  // someone deletes only the database file.
  const std::string stale = w.dir / "stale-wal";
  {
    // This is a direct read-write connection outside the lease, used only to put a change into the
    // log.
    auto db = sqlite::Connection::open(journal, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db.ok());
    // With autocheckpoint at 0, the inserted row stays in the -wal file and never reaches the main
    // file.
    ASSERT_TRUE(db->exec("PRAGMA wal_autocheckpoint = 0; "
                         "INSERT INTO meta VALUES ('from_the_old_log', '1')")
                    .ok());
    // The log is copied while the connection is still open, because closing the last connection
    // may checkpoint the log and remove it.
    std::filesystem::copy_file(journal + "-wal", stale);
  }
  std::filesystem::remove(journal);
  // The stale log is put back beside a journal path that no longer has a main file.
  std::filesystem::copy_file(stale, journal + "-wal",
                             std::filesystem::copy_options::overwrite_existing);

  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  // A new uuid shows that a fresh journal was created rather than the old one rebuilt from its
  // log.
  EXPECT_NE(lease->journal_uuid(), old_uuid);
  // The old log's row must not appear, so the new journal did not replay the stale -wal.
  EXPECT_EQ(sql_text(journal, "SELECT count(*) FROM meta WHERE key = 'from_the_old_log'"), "0");
  { auto dropped = std::move(lease).value(); }
  // The new journal still proves its own identity on the next run.
  auto again = acquire_run_lease(w.anchor());
  // Reacquiring checks the new journal's stamp against its file, which still holds after the stale
  // log was discarded.
  EXPECT_TRUE(again.ok()) << again.error().text();
}

// A checkpoint that a full disk cuts short leaves the main file counting pages it does not hold
// yet, while the log still holds them: the journal is whole. An immutable reader of the main file
// alone finds it "malformed"; the lease and the reads of its identity read it through its log, so
// a full disk is said to be full, and once there is room the journal opens as it was.
TEST(JournalFile, ACheckpointAFullDiskCutShortLeavesTheJournalWhole) {
  LeaseWorld w;
  std::string path;
  {
    // Declared first, so that the connections close while the disk is still full.
    std::optional<sqlite::ScopedIoFault> full;
    auto lease = acquire_run_lease(w.anchor());
    ASSERT_TRUE(lease.ok()) << lease.error().text();
    auto journal = open_journal(w.anchor(), "run-1");
    ASSERT_TRUE(journal.ok()) << journal.error().text();
    path = journal_path_for_library(w.anchor()).value();
    // The group lists 41 members, matching the survivor plus the 40 items pushed below.
    JournalGroupRow group{"g1", "verified", w.library + "/keep.jpg", "oldest", "k", 41, {}};
    // Forty items give the plan enough pages that the checkpoint needs more than one page write.
    for (int i = 0; i < 40; ++i)
      group.items.push_back({w.library + "/copy-" + std::to_string(i) + ".jpg",
                             std::string(64, 'a'), "v:" + std::to_string(i), 10, 20});
    // The plan's rows are written into the WAL through the journal's connection.
    ASSERT_TRUE(journal_plan(*journal, *lease, {group}).ok());
    // The disk fills after the checkpoint's first page: the header is written, the rest is not.
    full.emplace(sqlite::IoFault::DiskFull, path + "$", 1);
    // The checkpoint fails part-way, leaving the main file's header updated ahead of its pages.
    EXPECT_FALSE(wal_checkpoint_truncate(lease->connection()).ok());
  }
  // The log survives the connections closing while the disk is still full, so the pages the main
  // file lacks are still there.
  ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u);

  {
    // Every write under the journals folder now fails, so the journal cannot be repaired while
    // this fault stands.
    sqlite::ScopedIoFault full(sqlite::IoFault::DiskFull, "/journals/");
    // The identity read goes through the log, so it succeeds where a reader of the main file alone
    // would not.
    auto uuid = read_journal_uuid_immutable(path);
    EXPECT_TRUE(uuid.ok()) << uuid.error().text();
    auto lease = acquire_run_lease(w.anchor());
    ASSERT_FALSE(lease.ok());
    // The lease may fail while the disk is full, but its message must not call the journal
    // malformed.
    EXPECT_EQ(lease.error().text().find("malformed"), std::string::npos) << lease.error().text();
  }
  // Once the fault scope ends, the same journal opens with nothing rebuilt.
  auto lease = acquire_run_lease(w.anchor());
  ASSERT_TRUE(lease.ok()) << lease.error().text();
  auto journal = open_journal(w.anchor(), "recovery-1");
  ASSERT_TRUE(journal.ok()) << journal.error().text();
  auto items = unresolved_items(*journal);
  ASSERT_TRUE(items.ok());
  auto planned = sqlite::Statement::prepare(journal->connection(),
                                            "SELECT count(*) FROM items WHERE state = 'planned'");
  ASSERT_TRUE(planned.ok());
  ASSERT_TRUE(planned->step().value_or(false));
  // All 40 planned rows survived the cut-short checkpoint, still in the planned state.
  EXPECT_EQ(planned->column_int64(0), 40);
}

TEST(JournalCreation, RefusesToCreateOverAnythingAtThePath) {
  TempDir t;
  const std::string path = t / "j.db";
  write_file(path, "precious");
  // Opening for the lease directly, with existing foreign bytes at the path, is refused as
  // NotAJournal.
  auto db = open_journal_for_lease(path);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), JournalErrorKind::NotAJournal);
  // The foreign file's content is unchanged after the refusal.
  EXPECT_EQ(read_file(path), "precious");
  // The link points at a path that does not exist, so creating through it would make a new file
  // elsewhere.
  std::filesystem::create_symlink(t / "elsewhere", t / "link.db");
  db = open_journal_for_lease(t / "link.db");
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), JournalErrorKind::NotAJournal);
  // The link's target was never created, so creation did not follow the link.
  EXPECT_FALSE(std::filesystem::exists(t / "elsewhere"));
}

TEST(WalCheckpointTruncate, AReaderPinnedToAnOldSnapshotMakesItIncomplete) {
  TempDir t;
  // A fresh path, so this call creates a new journal.
  auto db = open_journal_for_lease(t / "j.db");
  ASSERT_TRUE(db.ok()) << db.error().text();
  auto reader = sqlite::Connection::open(t / "j.db", SQLITE_OPEN_READONLY);
  ASSERT_TRUE(reader.ok());
  // The open read transaction pins the reader to the snapshot it saw at its first read.
  ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM meta;").ok());
  // This write adds log frames newer than the reader's snapshot, which a truncating checkpoint
  // cannot pass.
  ASSERT_TRUE(db->exec("INSERT INTO runs VALUES ('run-1', datetime('now'))").ok());
  auto r = wal_checkpoint_truncate(*db);
  ASSERT_FALSE(r.ok());
  const auto* incomplete = r.error().get<JournalError::CheckpointIncomplete>();
  ASSERT_NE(incomplete, nullptr) << r.error().text();
  // The counts come from the checkpoint: one busy result and a positive number of log frames.
  EXPECT_EQ(incomplete->busy, 1);
  EXPECT_GT(incomplete->log, 0);
  // Connections opened for the lease wait up to 30000 ms on a locked database before reporting
  // busy.
  EXPECT_EQ(db->query_text("PRAGMA busy_timeout")->value_or(""), "30000");
  ASSERT_TRUE(reader->exec("COMMIT").ok());
  // After the reader commits, nothing pins the old snapshot and the checkpoint completes.
  EXPECT_TRUE(wal_checkpoint_truncate(*db).ok());
}

TEST(JournalErrorText, TheRemainingTextsPrintTheirFieldsInOrder) {
  EXPECT_EQ(JournalError(JournalError::PathReplaced{"admitted-uuid", "opened-uuid"}).text(),
            "this connection opens journal opened-uuid, but the run was admitted for "
            "admitted-uuid: the pathname was replaced between admission and use");
  // The two numbers print as busy and log, in that order, including the -1.
  EXPECT_EQ(JournalError(JournalError::CheckpointIncomplete{1, -1}).text(),
            "the lease record could not be checkpointed into the database (busy=1, log=-1) "
            "— another connection holds it, or a reader is pinned to an older snapshot. The "
            "record would remain in a WAL named after one pathname, where another name for the "
            "same database cannot see it. Refusing rather than admitting on a record that is "
            "not universally legible.");
  // The fields are given as state, matched count, group and path, but the text names the path,
  // then the group, the target state and the count.
  EXPECT_EQ(
      JournalError(JournalError::TransitionRefused{JournalItemState::Trashed, 0, "g1", "/p/a.jpg"})
          .text(),
      "journal refused to move '/p/a.jpg' (group 'g1') to trashed: 0 rows matched, expected "
      "exactly 1 — the row is already terminal, is owned by another run, or is absent. "
      "Nothing was touched on disk.");
  // The text holds the operating system's description of the code, followed by the number itself.
  EXPECT_EQ(JournalError(JournalError::Io{OsError{28}}).text(),
            "journal io: No space left on device (os error 28)");
}

TEST(JournalStates, TextsRoundTripAndOthersAreRejected) {
  // Each of the first six state values must survive a text round trip unchanged.
  for (int i = 0; i < 6; ++i) {
    auto s = static_cast<JournalItemState>(i);
    EXPECT_EQ(parse_item_state(item_state_text(s)), s);
  }
  EXPECT_EQ(item_state_text(JournalItemState::Indeterminate), "indeterminate");
  EXPECT_FALSE(item_state_is_terminal(JournalItemState::Trashing));
  EXPECT_TRUE(item_state_is_terminal(JournalItemState::Skipped));
  // Parsing is exact: the empty string, a capital letter, a trailing space and unknown words are
  // all rejected.
  for (const char* bad : {"", "Planned", "trashed ", "deleted"})
    EXPECT_EQ(parse_item_state(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_copy_state("copying"), CopyState::Copying);
  // Copy states have their own vocabulary, so an item-state word is not accepted as a copy state.
  EXPECT_EQ(parse_copy_state("trashed"), std::nullopt);
}

}  // namespace
}  // namespace quendry::mutate
