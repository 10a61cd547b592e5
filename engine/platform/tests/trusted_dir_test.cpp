// The trust walk: which owners and permission bits make a folder replaceable, and how a link or
// a relative path is refused.
#include "engine/platform/trusted_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

// Below /tmp itself: the trust walk accepts its sticky bit, whatever TMPDIR says.
struct TempDir : quendry::testing::Scratch {
  // Each test folder has /tmp as its parent, so the walk meets /tmp's sticky 01777 mode as an
  // ancestor, which the table below accepts for owner 0.
  TempDir() : Scratch("/tmp") {}
};

// The "{}" placeholder takes the octal mask of the offending write bits, filled in by grant().
const char* kGrant =
    "grants replace/delete/take-ownership rights (mask {}) to a principal outside the trusted "
    "set — the component can be replaced";

std::string grant(const std::string& mask) {
  std::string s = kGrant;
  // The first "{}" is replaced, so grant("020") yields "...rights (mask 020) to a principal...".
  return s.replace(s.find("{}"), 2, mask);
}

// component_refusal returns "" to accept, or a reason. Write bits on the folder itself are refused
// whatever its group: 0770 with group 0 still gives 020. On an ancestor, group write passes only
// for group 0, and the sticky bit excuses every write bit. With last true, 01777 reports 022, both
// the group and other bits.
TEST(ComponentRefusal, OwnersAndWriteBitsDecideAsTheTrustRulesSay) {
  // This uid is passed as the current user; owners 1000 and 0 are the two accepted in these rows.
  const uid_t me = 1000;
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    // True for the folder being validated, false for an ancestor on its path.
    bool last;
    std::string want;  // empty: accepted
  } cases[] = {
      {me, 1000, 0700, true, ""},
      {0, 0, 0755, false, ""},               // a root-owned ancestor
      {me, 1000, 0770, true, grant("020")},  // group write on the folder itself
      {me, 0, 0770, true, grant("020")},     // even for group root
      {me, 1000, 0702, true, grant("02")},
      {me, 1000, 0777, true, grant("022")},
      {0, 0, 0775, false, ""},              // ancestor writable by group root
      {0, 100, 0775, false, grant("020")},  // ancestor writable by another group
      {0, 0, 0757, false, grant("02")},     // ancestor writable by others
      {0, 0, 01777, false, ""},             // /tmp: sticky
      {0, 100, 01777, false, ""},
      {me, 1000, 01777, true, grant("022")},  // sticky does not help the folder itself
  };
  for (const Case& c : cases) {
    // The trace prints the mode in octal, e.g. "mode 1777 last 1", so a failing row can be found.
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.mode << " last " << c.last);
    EXPECT_EQ(component_refusal(c.owner, c.group, c.mode, me, c.last), c.want);
  }
  // Mode 0700 is accepted in the first row, so this refusal comes from the owner alone.
  EXPECT_EQ(component_refusal(4242, 1000, 0700, me, true),
            "is owned by a principal outside the trusted set (current user, root): uid 4242 "
            "— the owner can rewrite its permissions at will");
}

// Only Removable has its full message checked, mount point included; Network, CdRom and Unknown
// are only checked to be refused.
TEST(VolumeRefusal, OnlyFixedAndRamDisksAreAccepted) {
  VolumeInfo v;
  v.mount_point = "/media/stick";
  for (VolumeKind k : {VolumeKind::Fixed, VolumeKind::RamDisk}) {
    v.kind = k;
    EXPECT_EQ(volume_refusal(v), "");
  }
  v.kind = VolumeKind::Removable;
  EXPECT_EQ(volume_refusal(v),
            "volume /media/stick: is a volume of kind removable, not a fixed local one — a lock "
            "or journal on removable or network storage cannot arbitrate anything");
  for (VolumeKind k : {VolumeKind::Network, VolumeKind::CdRom, VolumeKind::Unknown}) {
    v.kind = k;
    EXPECT_NE(volume_refusal(v), "");
  }
}

TEST(ValidateTrustedDir, AcceptsAPrivateFolderUnderTmp) {
  TempDir t;
  std::string dir = t.path() + "/private";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  EXPECT_TRUE(validate_trusted_dir(dir).ok());
}

// These paths are refused by their text, and the error names the whole path as given.
TEST(ValidateTrustedDir, RefusesRelativeAndUnresolvedPaths) {
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {"relative/dir", "path is not absolute"},
      {"", "path is not absolute"},
      {"/tmp/./x", "path component CurDir is not resolved"},
      {"/tmp/../tmp", "path component ParentDir is not resolved"},
  };
  for (const Case& c : cases) {
    auto r = validate_trusted_dir(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().path, c.path);
    EXPECT_EQ(r.error().reason, c.reason);
  }
}

TEST(ValidateTrustedDir, RefusesASymbolicLinkAtAnyComponentNamingIt) {
  TempDir t;
  std::string real = t.path() + "/real";
  std::string link = t.path() + "/link";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((real + "/inner").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  auto r = validate_trusted_dir(link + "/inner");
  ASSERT_FALSE(r.ok());
  // The link is reported, not link/inner, so the walk stops at the first component that fails to
  // open as a directory.
  EXPECT_EQ(r.error().path, link);
  EXPECT_EQ(r.error().reason,
            "cannot be opened as a real directory relative to its parent (Not a directory (os "
            "error 20)) — a symbolic link or mount point here fails exactly this way");
}

TEST(ValidateTrustedDir, RefusesAGroupWritableFolderAndAnOtherWritableAncestor) {
  TempDir t;
  std::string parent = t.path() + "/parent";
  std::string dir = parent + "/dir";
  ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // chmod follows mkdir because the umask may strip group write from the mode given to mkdir.
  ASSERT_EQ(::chmod(dir.c_str(), 0770), 0);
  auto r = validate_trusted_dir(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, dir);
  EXPECT_EQ(r.error().reason, grant("020"));

  // With the folder back at 0700, the first refusal moves to the parent. Its 0707 mode has no
  // sticky bit, so the other-write bit gives mask 02.
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(parent.c_str(), 0707), 0);
  r = validate_trusted_dir(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, parent);
  EXPECT_EQ(r.error().reason, grant("02"));
}

// The owner as fstat reports it for one inode, to stand for a folder another user owns.
ino_t g_foreign_ino = 0;
// The real fstat result is kept, except that the inode in g_foreign_ino reports uid 4242.
int foreign_owner_fstat(int fd, struct stat* st) {
  int rc = sys::real_table().fstat(fd, st);
  if (rc == 0 && st->st_ino == g_foreign_ino) st->st_uid = 4242;
  return rc;
}

TEST(ValidateTrustedDir, RefusesAComponentOwnedByAnotherUser) {
  TempDir t;
  std::string dir = t.path() + "/theirs";
  std::string inner = dir + "/mine";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(inner.c_str(), 0700), 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // Matching by inode fakes the owner of "theirs" only; "mine" keeps the test user as owner.
  g_foreign_ino = st.st_ino;
  sys::Table table = sys::real_table();
  table.fstat = foreign_owner_fstat;
  // While scoped lives, validate_trusted_dir's fstat calls go through foreign_owner_fstat.
  sys::ScopedTable scoped(table);
  auto r = validate_trusted_dir(inner);
  ASSERT_FALSE(r.ok());
  // The ancestor is reported rather than inner, so the foreign owner is caught on the way down.
  EXPECT_EQ(r.error().path, dir);
  EXPECT_EQ(r.error().reason,
            "is owned by a principal outside the trusted set (current user, root): uid 4242 "
            "— the owner can rewrite its permissions at will");
}

TEST(ValidateTrustedDir, RefusesAFolderReallyOwnedByAnotherUser) {
  // Giving a folder to another uid with chown needs root; the reason is then only checked to
  // contain that uid.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  TempDir t;
  std::string dir = t.path() + "/nobodys";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto r = validate_trusted_dir(dir);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, dir);
  EXPECT_NE(r.error().reason.find("uid 65534"), std::string::npos) << r.error().reason;
}

}  // namespace
}  // namespace quendry
