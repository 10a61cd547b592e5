// Test support for runs and copies: a library, a private folder and a trash in one scratch
// folder, with a destination folder for copies; reviewed records taken from real files; the
// journal's rows and a copy's outcomes read back.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "engine/mutate/copy/copy.h"
#include "engine/mutate/journal/journal.h"
#include "engine/mutate/lease/private_folder.h"
#include "engine/mutate/removal/plan.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/sqlite.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::mutate::testing {

using quendry::testing::ScopedEnv;
using quendry::testing::Scratch;

// The record of a file as it is now, as a review would have taken it.
inline ReviewedFile reviewed_now(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  auto digest = sha256_file(path);
  EXPECT_TRUE(digest.ok()) << path;
  return ReviewedFile{path, file_id_text(st, path), digest.ok() ? *digest : "",
                      static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(mtime_ns_of(st))};
}

inline PlanRemoval removal_of(const ReviewedFile& f, bool by_human = true) {
  return PlanRemoval{f.path, f.file_id, f.content_hash, f.size_bytes, f.mtime_ns, by_human};
}

struct JournalRow {
  std::string group_id, path, state, detail;
  bool operator==(const JournalRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const JournalRow& r) {
  return os << "{" << r.group_id << ", " << r.path << ", " << r.state << ", " << r.detail << "}";
}

// A library with its own private folder (journal and locks) and its own trash.
class LibraryFixture : public ::testing::Test {
 protected:
  Scratch scratch;
  ScopedEnv data{"XDG_DATA_HOME", scratch / "data"};
  ScopedEnv state{"XDG_STATE_HOME", scratch / "state"};
  std::string lib;
  std::string trash_files = scratch / "data/Trash/files";

  void SetUp() override {
    std::filesystem::create_directories(scratch / "lib");
    lib = canonical_path(scratch / "lib").value_or("");
  }

  std::string anchor() const { return lib + "/" + std::string(kJournalAnchorName); }

  std::string photo(const std::string& name, const std::string& bytes) {
    std::string path = lib + "/" + name;
    quendry::testing::write_file(path, bytes);
    return path;
  }

  // Every item row of every run, in (run, group, path) order.
  std::vector<JournalRow> item_rows() {
    std::vector<JournalRow> rows;
    auto journal = open_journal(anchor(), "reader");
    if (!journal) return rows;
    auto st =
        sqlite::Statement::prepare(journal->connection(),
                                   "SELECT group_id, path, state, coalesce(detail, '') FROM items "
                                   "ORDER BY run_id, group_id, path");
    if (!st) return rows;
    while (st->step().value_or(false))
      rows.push_back(
          {st->column_text(0), st->column_text(1), st->column_text(2), st->column_text(3)});
    return rows;
  }

  int64_t run_count() {
    auto journal = open_journal(anchor(), "reader");
    if (!journal) return -1;
    auto st = sqlite::Statement::prepare(journal->connection(), "SELECT count(*) FROM runs");
    if (!st || !st->step().value_or(false)) return -1;
    return st->column_int64(0);
  }
};

// A copy's outcome as one line: "copied <destination>", "skipped <reason>" or "failed <reason>".
inline std::string outcome_text(const CopyOutcome& o) {
  if (auto* c = std::get_if<CopyOutcome::Copied>(&o.outcome)) return "copied " + c->destination;
  if (auto* s = std::get_if<CopyOutcome::Skipped>(&o.outcome)) return "skipped " + s->reason;
  return "failed " + std::get<CopyOutcome::Failed>(o.outcome).reason;
}

// The library fixture with an empty destination folder for copies (`dest`, canonical).
class CopyFixture : public LibraryFixture {
 protected:
  std::string dest;
  void SetUp() override {
    LibraryFixture::SetUp();
    std::filesystem::create_directories(scratch / "dest");
    dest = canonical_path(scratch / "dest").value_or("");
  }
};

}  // namespace quendry::mutate::testing
