// The private data folder: created private whatever the umask, refused when it can be replaced
// or the environment names none; and the journal location of a library.
#include "engine/mutate/lease/journal_location.h"
#include "engine/mutate/lease/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/mutate/tests/test_support.h"
#include "engine/platform/file_id.h"
#include "engine/platform/sha256.h"
#include "engine/platform/syscalls.h"

namespace quendry::mutate {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Builds the expected refusal text: the path, then the reason, then a fixed closing sentence. An
// empty path leaves two spaces after "use", which the test with no usable environment expects word
// for word.
std::string refusal(const std::string& path, const std::string& reason) {
  return "refusing to use " + path + " for lock files: " + reason +
         ". A lock in a directory someone else can write is not a lock.";
}

// Gives the permission bits of what the path names, following links. Masking with 07777 drops the
// file-type bits so a folder compares directly against 0700. A failed stat is recorded as a test
// failure and the function returns 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The three masks are none, the common 022 and everything. Under 0777, a folder created with the
// mode alone would get no permission bits, so 0700 at every level shows the mode is set whatever
// the umask.
TEST(PrivateDataDir, CreatesEveryFolderAs0700WhateverTheUmask) {
  for (mode_t mask : {0000u, 0022u, 0777u}) {
    TempDir t;
    ScopedEnv local("XDG_STATE_HOME", t / "deep/state");
    // The umask is process-wide, so it is restored right after the two calls and before any ASSERT
    // can return early and leak the mask into later cases.
    mode_t old = ::umask(mask);
    auto locks = private_data_dir(kLocksDir);
    auto journals = private_data_dir(kJournalsDir);
    ::umask(old);
    ASSERT_TRUE(locks.ok()) << locks.error().text();
    ASSERT_TRUE(journals.ok()) << journals.error().text();
    EXPECT_EQ(*locks, t / "deep/state/brevalith/locks");
    EXPECT_EQ(*journals, t / "deep/state/brevalith/journals");
    // The intermediate levels that the environment only names, deep and deep/state, are expected
    // at 0700 too, not just the two leaf folders.
    for (const char* made : {"deep", "deep/state", "deep/state/brevalith",
                             "deep/state/brevalith/locks", "deep/state/brevalith/journals"})
      EXPECT_EQ(mode_of(t / made), 0700u) << made << " under umask " << mask;
  }
}

// Inside the braces XDG_STATE_HOME decides the location; once that scope ends and the variable is
// cleared, HOME/.local/state is expected instead.
TEST(PrivateDataDir, FallsBackToXdgStateHomeAndHome) {
  TempDir t;
  {
    ScopedEnv xdg("XDG_STATE_HOME", t / "xdg");
    auto dir = private_data_dir(kLocksDir);
    ASSERT_TRUE(dir.ok()) << dir.error().text();
    EXPECT_EQ(*dir, t / "xdg/brevalith/locks");
  }
  ScopedEnv xdg("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", t.path());
  auto dir = private_data_dir(kLocksDir);
  ASSERT_TRUE(dir.ok()) << dir.error().text();
  EXPECT_EQ(*dir, t / ".local/state/brevalith/locks");
}

// A relative XDG_STATE_HOME is not taken, and with HOME absent there is nothing left to use. The
// refusal then carries an empty path and the reason "no home directory".
TEST(PrivateDataDir, NoUsableEnvironmentIsRefusedWithAnEmptyPath) {
  ScopedEnv xdg("XDG_STATE_HOME", "relative/state");
  ScopedEnv home("HOME", std::nullopt);
  auto dir = private_data_dir(kLocksDir);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().kind(), MutateErrorKind::UntrustedLockDir);
  EXPECT_EQ(dir.error().text(),
            "refusing to use  for lock files: no home directory in the environment. A lock in a "
            "directory someone else can write is not a lock.");
}

// The first call creates the folders. Each later call checks the existing chain and refuses at the
// first component that others could replace, naming that component.
TEST(PrivateDataDir, RefusesAReplaceableFolderWithTheExactText) {
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  ASSERT_TRUE(private_data_dir(kLocksDir).ok());
  const std::string locks = t / "state/brevalith/locks";
  const std::string grant =
      "grants replace/delete/take-ownership rights (mask 020) to a principal outside the "
      "trusted set — the component can be replaced";

  // 0770 adds group write, octal 020, which the reason quotes as its mask.
  ASSERT_EQ(::chmod(locks.c_str(), 0770), 0);
  auto dir = private_data_dir(kLocksDir);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), refusal(locks, grant));
  // The refused folder stays; nothing was repaired behind the user's back.
  EXPECT_EQ(mode_of(locks), 0770u);

  ASSERT_EQ(::chmod(locks.c_str(), 0700), 0);
  const std::string brevalith = t / "state/brevalith";
  // The locks folder is private again, but 0703 gives others write (mask 02) on its parent. The
  // refusal names the parent, so components above the final folder are judged too.
  ASSERT_EQ(::chmod(brevalith.c_str(), 0703), 0);
  dir = private_data_dir(kLocksDir);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(),
            refusal(brevalith,
                    "grants replace/delete/take-ownership rights (mask 02) to a principal outside "
                    "the trusted set — the component can be replaced"));
}

// Giving the folder away needs root. Uid 65534 is neither the current user nor root, so it is
// outside the trusted set quoted in the text. The journals call is refused through the shared
// parent.
TEST(PrivateDataDir, RefusesAFolderOwnedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  ASSERT_TRUE(private_data_dir(kLocksDir).ok());
  const std::string brevalith = t / "state/brevalith";
  ASSERT_EQ(::chown(brevalith.c_str(), 65534, 65534), 0);
  auto dir = private_data_dir(kJournalsDir);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(),
            refusal(brevalith,
                    "is owned by a principal outside the trusted set (current user, root): uid "
                    "65534 — the owner can rewrite its permissions at will"));
}

// A regular file at the locks path is refused as not a directory, and its content is left
// untouched rather than replaced by a folder.
TEST(PrivateDataDir, AFileWhereTheFolderShouldBeIsRefused) {
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  std::filesystem::create_directories(t / "state/brevalith");
  testing::write_file(t / "state/brevalith/locks", "not a folder");
  auto dir = private_data_dir(kLocksDir);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), refusal(t / "state/brevalith/locks", "it is not a directory"));
  EXPECT_EQ(testing::read_file(t / "state/brevalith/locks"), "not a folder");
}

// Installed as mkdirat, it fails every call with EACCES. The test expects this as a plain io error
// with the system text and number, not as a refusal.
int refusing_mkdirat(int, const char*, mode_t) {
  errno = EACCES;
  return -1;
}

TEST(PrivateDataDir, AFolderThatCannotBeCreatedIsAnIoError) {
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  // A copy of the real table keeps every other call real; only mkdirat is overridden for the
  // scope.
  sys::Table table = sys::real_table();
  table.mkdirat = refusing_mkdirat;
  sys::ScopedTable scoped(table);
  auto dir = private_data_dir(kLocksDir);
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().text(), "io: Permission denied (os error 13)");
}

// The text id ends in ":<inode>". The id read through a path and the id read through an open
// descriptor must agree. A missing path and the descriptor -1 both give nullopt.
TEST(StableFileId, PathAndDescriptorAgreeAndAMissingFileHasNone) {
  TempDir t;
  testing::write_file(t / "f", "x");
  auto fd = sys::open(t / "f", O_RDONLY);
  ASSERT_TRUE(fd.ok());
  struct stat st {};
  ASSERT_EQ(::stat((t / "f").c_str(), &st), 0);
  const std::string want = file_id_text(st, t / "f");
  EXPECT_TRUE(want.ends_with(":" + std::to_string(st.st_ino))) << want;
  EXPECT_EQ(stable_file_id(t / "f"), want);
  EXPECT_EQ(handle_file_id(fd->get()), want);
  EXPECT_EQ(stable_file_id(t / "missing"), std::nullopt);
  EXPECT_EQ(handle_file_id(-1), std::nullopt);
}

// Only the library folder is created, not the anchor file, so the name depends on the folder's
// identity: the first 32 hex characters of sha256 over "brevalith-journal-v2:" plus the folder id,
// with ".db" added.
TEST(JournalPathForLibrary, NamesTheJournalByTheLibraryFoldersIdentity) {
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  std::filesystem::create_directory(t / "lib");
  std::filesystem::create_symlink(t / "lib", t / "alias");
  auto path = journal_path_for_library(t / "lib/brevalith-journal-anchor");
  ASSERT_TRUE(path.ok()) << path.error().text();
  const std::string id = *stable_file_id(t / "lib");
  EXPECT_EQ(*path, t / "state/brevalith/journals/" +
                       sha256_hex("brevalith-journal-v2:" + id).substr(0, 32) + ".db");
  // Another spelling of the same folder names the same journal.
  auto alias = journal_path_for_library(t / "alias/brevalith-journal-anchor");
  ASSERT_TRUE(alias.ok());
  EXPECT_EQ(*alias, *path);
  // A different folder, another journal.
  std::filesystem::create_directory(t / "other");
  auto other = journal_path_for_library(t / "other/brevalith-journal-anchor");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, *path);
}

// A missing library folder is an io error carrying ENOENT, not a refusal.
TEST(JournalPathForLibrary, AMissingLibraryIsAnIoError) {
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  auto path = journal_path_for_library(t / "gone/brevalith-journal-anchor");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().text(), "io: No such file or directory (os error 2)");
}

// A file system that yields no identity for the library folder.
std::string g_no_identity_path;
// Fails with EIO only for the exact library folder string and passes every other path to the real
// fstatat, so the state folders can still be made.
int no_identity_fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  if (g_no_identity_path == path) {
    errno = EIO;
    return -1;
  }
  return sys::real_table().fstatat(dirfd, path, st, flags);
}

// The folder exists but cannot be stat'd. That gives the refusal naming the folder, unlike the io
// error a missing folder gives.
TEST(JournalPathForLibrary, ALibraryWithoutAStableIdentityIsRefused) {
  TempDir t;
  ScopedEnv local("XDG_STATE_HOME", t / "state");
  std::filesystem::create_directory(t / "lib");
  g_no_identity_path = t / "lib";
  sys::Table table = sys::real_table();
  table.fstatat = no_identity_fstatat;
  sys::ScopedTable scoped(table);
  auto path = journal_path_for_library(t / "lib/brevalith-journal-anchor");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error().text(),
            refusal(t / "lib", "the library directory has no stable identity on this filesystem"));
}

// A fixed digest of a three-byte input pins the hash that journal names are built from.
TEST(Sha256Hex, KnownDigest) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quendry::mutate
