// The lease_owner record: who may take it over, what is refused, and that the busy timeout and
// the previous record come back on every failure.
#include "engine/mutate/journal/journal_lease_row.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/mutate/journal/journal.h"
#include "engine/mutate/tests/test_support.h"

namespace quendry::mutate {
namespace {

using testing::TempDir;

struct RowWorld {
  TempDir dir;
  // Members are initialised in declaration order, so `dir` exists before `path` is built from it.
  std::string path = dir / "j.db";
  sqlite::Connection db;
  std::string uuid;
  RowWorld() {
    auto made = open_journal_for_lease(path);
    EXPECT_TRUE(made.ok()) << made.error().text();
    // If opening fails, the expectation records the failure and `db` stays default-constructed, so
    // later calls in the same test still run against it.
    if (made) db = std::move(made).value();
    // The uuid falls back to an empty string when it cannot be read.
    uuid = read_journal_uuid(db).value_or("");
  }
  std::optional<std::string> owner() {
    // An absent row and a failed query both come back as `std::nullopt`.
    return db.query_text("SELECT value FROM meta WHERE key = 'lease_owner'").value_or(std::nullopt);
  }
  void set_owner(const std::string& value) {
    // The upsert writes the record whether or not it already exists. The value is pasted into the
    // SQL text, so callers pass only values without a single quote.
    ASSERT_TRUE(db.exec(("INSERT INTO meta(key, value) VALUES ('lease_owner', '" + value +
                         "') ON CONFLICT(key) DO UPDATE SET value = excluded.value")
                            .c_str())
                    .ok());
  }
  // Each `take_lease_row` test expects "30000" here afterwards, so the timeout read on this
  // connection must be back at that value whatever the call did.
  std::string busy_timeout() { return db.query_text("PRAGMA busy_timeout")->value_or(""); }
};

// The entry is the text before the first '|', and the pid is everything after it. A leading '+' is
// accepted. An empty pid, a non-digit, a sign, or a value past 32 bits reads as 0; for example,
// 4294967296 is 2^32 and gives 0, while 4294967295 is kept. In "a|b|3" the pid text is "b|3",
// which gives 0.
TEST(ParseLeaseOwner, EntryBeforeTheFirstBarAndAnUnsignedPidAfterIt) {
  struct Case {
    std::string value;
    LeaseHolder want;
  } cases[] = {
      {"1:2|42", {"1:2", 42}},
      {"1:2|+42", {"1:2", 42}},
      {"1:2|", {"1:2", 0}},
      {"1:2|x7", {"1:2", 0}},
      {"1:2|-1", {"1:2", 0}},
      {"1:2|4294967296", {"1:2", 0}},
      {"1:2|4294967295", {"1:2", 4294967295u}},
      {"1:2", {"1:2", 0}},
      {"a|b|3", {"a", 0}},
      {"|9", {"", 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_lease_owner(c.value), c.want) << c.value;
}

// Each case starts a fresh journal and optionally seeds the record. A refusal must hand back the
// recorded holder and leave the record as it was, while a takeover must write "<entry>|100".
TEST(TakeLeaseRow, WhoTakesTheRecordOver) {
  const std::string dead = std::to_string(testing::dead_pid());
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::string entry;
    bool alive;                         // what the probe answers
    bool probe_allowed;                 // false: the probe must not be asked
    std::optional<LeaseHolder> holder;  // refused with this holder; else taken
  } cases[] = {
      {"no record", std::nullopt, "1:5", true, false, std::nullopt},
      {"own record", "1:5|100", "1:5", true, false, std::nullopt},
      {"own entry, other process", "1:5|77", "1:5", true, false, std::nullopt},
      {"other entry, live holder", "1:9|77", "1:5", true, true, LeaseHolder{"1:9", 77}},
      {"other entry, dead holder", "1:9|" + dead, "1:5", false, true, std::nullopt},
      {"unparsable pid reads as 0", "1:9|abc", "1:5", false, true, std::nullopt},
      {"no bar", "1:9", "1:5", true, true, LeaseHolder{"1:9", 0}},
      // An entry that could not be read proves nothing, not even equality with another one.
      {"both entries empty, live holder", "|77", "", true, true, LeaseHolder{"", 77}},
      {"recorded entry empty, live holder", "|77", "1:5", true, true, LeaseHolder{"", 77}},
      {"both entries empty, dead holder", "|77", "", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowWorld w;
    if (c.current) w.set_owner(*c.current);
    bool asked = false;
    // The probe notes whether it was consulted, so cases that must decide without it can check
    // that it stayed silent.
    IsAlive probe = [&](uint32_t) {
      asked = true;
      return c.alive;
    };
    // The 100 is the pid written after the bar; the last argument is the uuid the run was admitted
    // for.
    auto taken = take_lease_row(w.db, c.entry, 100, probe, w.uuid);
    ASSERT_TRUE(taken.ok()) << taken.error().text();
    if (!c.probe_allowed) {
      EXPECT_FALSE(asked);
    }
    EXPECT_EQ(*taken, c.holder);
    // For example, the "own entry, other process" case ends with "1:5|100", while "other entry,
    // live holder" keeps "1:9|77".
    EXPECT_EQ(w.owner(), c.holder ? c.current : std::optional<std::string>(c.entry + "|100"));
    EXPECT_EQ(w.busy_timeout(), "30000");
  }
}

TEST(TakeLeaseRow, TheTakenRecordStandsInTheMainFile) {
  RowWorld w;
  ASSERT_TRUE(take_lease_row(
                  w.db, "1:5", 100, [](uint32_t) { return true; }, std::nullopt)
                  .ok());
  // A zero-length log file means the write was checkpointed and the log truncated. The immutable,
  // read-only open then reads the main file without the log, so the record must be there.
  EXPECT_EQ(testing::shell("stat -c %s '" + w.path + "-wal'"), "0");
  auto probe = sqlite::Connection::open("file:" + w.path + "?immutable=1",
                                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  ASSERT_TRUE(probe.ok());
  EXPECT_EQ(probe->query_text("SELECT value FROM meta WHERE key='lease_owner'")->value_or(""),
            "1:5|100");
}

// A uuid that differs from the one the connection opens is refused before anything is written, so
// the record stays absent.
TEST(TakeLeaseRow, AnotherJournalAtTheAdmittedPathIsPathReplaced) {
  RowWorld w;
  auto taken = take_lease_row(
      w.db, "1:5", 100, [](uint32_t) { return false; },
      std::string("0123456789abcdef0123456789abcdef"));
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().text(), "this connection opens journal " + w.uuid +
                                      ", but the run was admitted for "
                                      "0123456789abcdef0123456789abcdef: the pathname was "
                                      "replaced between admission and use");
  EXPECT_EQ(w.owner(), std::nullopt);
  EXPECT_EQ(w.busy_timeout(), "30000");
}

TEST(TakeLeaseRow, AWriteThatChangesNoRowIsRefusedAndRolledBack) {
  RowWorld w;
  // The trigger's RAISE(IGNORE) makes the UPDATE of an existing record change zero rows, which
  // exercises the single-row guard.
  w.set_owner("1:9|0");
  ASSERT_TRUE(w.db.exec("CREATE TRIGGER swallow BEFORE UPDATE ON meta "
                        "WHEN NEW.key = 'lease_owner' BEGIN SELECT RAISE(IGNORE); END")
                  .ok());
  auto taken = take_lease_row(
      w.db, "1:5", 100, [](uint32_t) { return false; }, std::nullopt);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().text(),
            "journal refused to move 'lease_owner' (group '<lease>') to planned: 0 rows matched, "
            "expected exactly 1 — the row is already terminal, is owned by another run, or "
            "is absent. Nothing was touched on disk.");
  // An autocommit value of 1 shows the failed takeover rolled its transaction back rather than
  // leaving it open.
  EXPECT_EQ(sqlite3_get_autocommit(w.db.raw()), 1) << "the transaction was left open";
  EXPECT_EQ(w.owner(), "1:9|0");
  EXPECT_EQ(w.busy_timeout(), "30000");
}

// A reader inside an open transaction pins the log, so the truncating checkpoint cannot finish.
// The loop covers a previous record and no record at all, and each must be back afterwards.
TEST(TakeLeaseRow, APinnedReaderRefusesAndPutsThePreviousOwnerBack) {
  for (std::optional<std::string> previous :
       {std::optional<std::string>("1:9|0"), std::optional<std::string>()}) {
    RowWorld w;
    if (previous) w.set_owner(*previous);
    // Emptying the log first means the reader's snapshot starts from a clean log.
    ASSERT_TRUE(wal_checkpoint_truncate(w.db).ok());
    auto reader = sqlite::Connection::open(w.path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE(reader->exec("BEGIN; SELECT count(*) FROM meta;").ok());
    auto taken = take_lease_row(
        w.db, "1:5", 100, [](uint32_t) { return false; }, w.uuid);
    ASSERT_FALSE(taken.ok());
    const auto* incomplete = taken.error().get<JournalError::CheckpointIncomplete>();
    ASSERT_NE(incomplete, nullptr) << taken.error().text();
    EXPECT_EQ(incomplete->busy, 1);
    EXPECT_EQ(w.owner(), previous);
    EXPECT_EQ(w.busy_timeout(), "30000");
  }
}

TEST(TakeLeaseRow, ALongWriterIsAnsweredAfterTheShortTimeout) {
  RowWorld w;
  auto writer = sqlite::Connection::open(w.path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(writer.ok());
  // BEGIN IMMEDIATE takes the write lock and holds it until the ROLLBACK at the end.
  ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE").ok());
  auto start = std::chrono::steady_clock::now();
  auto taken = take_lease_row(
      w.db, "1:5", 100, [](uint32_t) { return false; }, std::nullopt);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(taken.ok());
  const auto* incomplete = taken.error().get<JournalError::CheckpointIncomplete>();
  ASSERT_NE(incomplete, nullptr) << taken.error().text();
  // The expected `log` value of -1, next to `busy` 1, is what this case produces.
  EXPECT_EQ(incomplete->busy, 1);
  EXPECT_EQ(incomplete->log, -1);
  // Bounded by the short timeout, not the 30-second one (a loose bound: machines are noisy).
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_EQ(w.busy_timeout(), "30000");
  // Rolling back releases the lock before either connection closes.
  ASSERT_TRUE(writer->exec("ROLLBACK").ok());
}

// The record is deleted only when both the entry and the pid match; "1:5"/100 leaves "1:9|7"
// alone.
TEST(ReleaseLeaseRow, DeletesOnlyTheReleasersOwnRecord) {
  RowWorld w;
  w.set_owner("1:9|7");
  release_lease_row(w.db, "1:5", 100);
  EXPECT_EQ(w.owner(), "1:9|7");
  release_lease_row(w.db, "1:9", 7);
  EXPECT_EQ(w.owner(), std::nullopt);
}

}  // namespace
}  // namespace quendry::mutate
