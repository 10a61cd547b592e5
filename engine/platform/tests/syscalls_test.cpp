// The system-call wrappers themselves: every wrapper retries an interrupted call and passes any
// other failure on with its errno, descriptors are opened close-on-exec, and short reads and
// writes are carried on until the whole count is done.
#include "engine/platform/syscalls.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/testing/scratch.h"

namespace quendry {
namespace {

using quendry::testing::read_file;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// How the fake entries below answer: `interrupts` calls fail with EINTR first, then `fail_with`
// (when not 0) fails every further call, else the real call runs.
struct Plan {
  // Counts down by one on each faked call; while above zero that call fails with EINTR. A wrapper
  // that retried every interruption leaves it at 0.
  int interrupts = 0;
  // Once the interruptions are used up, every later faked call fails with this errno. When it is
  // 0, the real call runs instead.
  int fail_with = 0;
  // Counts every faked call, failed or not, because fake_fails increments it before deciding. The
  // pass-on test needs it to be exactly 1.
  int calls = 0;
};
// The fake entries below are lambdas that capture nothing, so they reach the plan only through
// this global. call_faked sets it before installing the table, and the tests read the counts back
// from it afterwards.
Plan g_plan;

// true: the fake answers a failure (errno set); false: the real call should run.
bool fake_fails() {
  // Counted before any decision, so a call answered with a fake failure still counts as made.
  ++g_plan.calls;
  // Interruptions come before fail_with. For example, Plan{.interrupts = 2, .fail_with = EIO}
  // answers EINTR twice and then EIO on every call after that.
  if (g_plan.interrupts > 0) {
    --g_plan.interrupts;
    errno = EINTR;
    return true;
  }
  if (g_plan.fail_with != 0) {
    errno = g_plan.fail_with;
    return true;
  }
  return false;
}

// Every fake forwards here once the plan lets the call through. The real work therefore goes to
// the table from sys::real_table(), not back into the faked entry.
const sys::Table& real() {
  return sys::real_table();
}

// The table with every entry behind fake_fails().
sys::Table faked_table() {
  // The table starts as a copy of the real one. Each entry is then replaced with a fake that asks
  // fake_fails() first.
  sys::Table t = real();
  t.openat = [](int d, const char* p, int f, mode_t m) {
    return fake_fails() ? -1 : real().openat(d, p, f, m);
  };
  t.read = [](int fd, void* b, size_t n) -> ssize_t {
    return fake_fails() ? -1 : real().read(fd, b, n);
  };
  t.pread = [](int fd, void* b, size_t n, off_t o) -> ssize_t {
    return fake_fails() ? -1 : real().pread(fd, b, n, o);
  };
  t.write = [](int fd, const void* b, size_t n) -> ssize_t {
    return fake_fails() ? -1 : real().write(fd, b, n);
  };
  t.fsync = [](int fd) { return fake_fails() ? -1 : real().fsync(fd); };
  t.fstatat = [](int d, const char* p, struct stat* st, int f) {
    return fake_fails() ? -1 : real().fstatat(d, p, st, f);
  };
  t.renameat2 = [](int od, const char* op, int nd, const char* np, unsigned f) {
    return fake_fails() ? -1 : real().renameat2(od, op, nd, np, f);
  };
  t.linkat = [](int od, const char* op, int nd, const char* np, int f) {
    return fake_fails() ? -1 : real().linkat(od, op, nd, np, f);
  };
  t.unlinkat = [](int d, const char* p, int f) {
    return fake_fails() ? -1 : real().unlinkat(d, p, f);
  };
  t.mkdirat = [](int d, const char* p, mode_t m) {
    return fake_fails() ? -1 : real().mkdirat(d, p, m);
  };
  t.fchmod = [](int fd, mode_t m) { return fake_fails() ? -1 : real().fchmod(fd, m); };
  t.fallocate = [](int fd, int m, off_t o, off_t n) {
    return fake_fails() ? -1 : real().fallocate(fd, m, o, n);
  };
  t.statx = [](int d, const char* p, int f, unsigned m, struct statx* sx) {
    return fake_fails() ? -1 : real().statx(d, p, f, m, sx);
  };
  t.statfs = [](const char* p, struct statfs* fs) {
    return fake_fails() ? -1 : real().statfs(p, fs);
  };
  t.statvfs = [](const char* p, struct statvfs* vfs) {
    return fake_fails() ? -1 : real().statvfs(p, vfs);
  };
  // realpath signals failure with nullptr rather than -1, as readdir does below. In both cases
  // errno was already set by fake_fails().
  t.realpath = [](const char* p, char* r) -> char* {
    return fake_fails() ? nullptr : real().realpath(p, r);
  };
  t.readlinkat = [](int d, const char* p, char* b, size_t n) -> ssize_t {
    return fake_fails() ? -1 : real().readlinkat(d, p, b, n);
  };
  t.faccessat = [](int d, const char* p, int m, int f) {
    return fake_fails() ? -1 : real().faccessat(d, p, m, f);
  };
  t.ioctl = [](int fd, unsigned long r, void* a) {
    return fake_fails() ? -1 : real().ioctl(fd, r, a);
  };
  t.readdir = [](DIR* d) -> dirent* { return fake_fails() ? nullptr : real().readdir(d); };
  return t;
}

// One wrapper call over a scratch folder holding "file" (text "hello"), "folder" and "link"
// (-> "file"); true when the call succeeded. `fresh` names a path that does not exist yet.
struct Case {
  // The case name is shown through SCOPED_TRACE, so a failing assertion in the loops says which
  // wrapper it was.
  const char* name;
  std::function<bool(const Scratch&)> call;
};

std::vector<Case> cases() {
  // Descriptors for a case are opened with plain ::open, not through the sys wrappers. This keeps
  // the faked table and its plan aimed only at the wrapper under test. O_CLOEXEC is added to
  // whatever flags the case passes.
  auto fd_of = [](const Scratch& s, const char* rel, int flags) {
    return ::open((s / rel).c_str(), flags | O_CLOEXEC);
  };
  return {
      {"open", [](const Scratch& s) { return sys::open(s / "file", O_RDONLY).ok(); }},
      {"stat", [](const Scratch& s) { return sys::stat(s / "file").ok(); }},
      {"lstat", [](const Scratch& s) { return sys::lstat(s / "link").ok(); }},
      {"read_full",
       [=](const Scratch& s) {
         // UniqueFd closes the descriptor when the lambda returns, whether the call succeeded or
         // not.
         UniqueFd fd(fd_of(s, "file", O_RDONLY));
         char buf[5];
         // The buffer is exactly the size of "hello", so a result of 5 means the whole file was
         // read.
         auto r = sys::read_full(fd.get(), buf, sizeof buf);
         return r.ok() && *r == 5;
       }},
      {"pread_full",
       [=](const Scratch& s) {
         UniqueFd fd(fd_of(s, "file", O_RDONLY));
         char buf[4];
         // Reading from offset 1 leaves the four bytes of "ello", so a result of 4 means the
         // buffer was filled.
         auto r = sys::pread_full(fd.get(), buf, sizeof buf, 1);
         return r.ok() && *r == 4;
       }},
      {"write_all",
       [=](const Scratch& s) {
         // O_APPEND makes the single byte land after "hello" instead of overwriting its start.
         UniqueFd fd(fd_of(s, "file", O_WRONLY | O_APPEND));
         return sys::write_all(fd.get(), "!", 1).ok();
       }},
      {"fsync",
       [=](const Scratch& s) {
         UniqueFd fd(fd_of(s, "file", O_RDONLY));
         return sys::fsync(fd.get()).ok();
       }},
      {"renameat2",
       [](const Scratch& s) {
         // RENAME_NOREPLACE aims at "fresh", which does not exist yet, so only a faked failure can
         // make this rename fail.
         return sys::renameat2(AT_FDCWD, s / "file", AT_FDCWD, s / "fresh", RENAME_NOREPLACE).ok();
       }},
      {"linkat",
       [](const Scratch& s) {
         // The new name "fresh" is free, so linkat can succeed on a real call.
         return sys::linkat(AT_FDCWD, s / "file", AT_FDCWD, s / "fresh", 0).ok();
       }},
      {"unlinkat", [](const Scratch& s) { return sys::unlinkat(AT_FDCWD, s / "file", 0).ok(); }},
      {"mkdirat", [](const Scratch& s) { return sys::mkdirat(AT_FDCWD, s / "fresh", 0700).ok(); }},
      {"fchmod",
       [=](const Scratch& s) {
         UniqueFd fd(fd_of(s, "file", O_RDONLY));
         return sys::fchmod(fd.get(), 0600).ok();
       }},
      {"fallocate",
       [=](const Scratch& s) {
         UniqueFd fd(fd_of(s, "file", O_RDWR));
         // FALLOC_FL_KEEP_SIZE reserves 4096 bytes without changing the file's length of 5.
         return sys::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, 4096).ok();
       }},
      {"statx",
       [](const Scratch& s) { return sys::statx(AT_FDCWD, s / "file", 0, STATX_MNT_ID).ok(); }},
      {"statfs", [](const Scratch& s) { return sys::statfs(s.path()).ok(); }},
      {"statvfs", [](const Scratch& s) { return sys::statvfs(s.path()).ok(); }},
      {"realpath",
       [](const Scratch& s) {
         // The path walks into folder, back up with "..", and then through the link. The resolved
         // result must therefore be the file the link points to.
         auto r = sys::realpath(s / "folder/../link");
         return r.ok() && *r == s / "file";
       }},
      {"readlink",
       [](const Scratch& s) {
         auto r = sys::readlink(s / "link");
         // readlink answers the link's target text as it was written when the link was made
         // ("file"), not a resolved path.
         return r.ok() && *r == "file";
       }},
      {"faccessat",
       [](const Scratch& s) { return sys::faccessat(AT_FDCWD, s / "file", R_OK, 0).ok(); }},
      {"inode_flags",
       [=](const Scratch& s) {
         UniqueFd fd(fd_of(s, "folder", O_RDONLY | O_DIRECTORY));
         auto r = sys::inode_flags(fd.get());
         // tmpfs answers ENOTTY: the call went through, it is only not supported there.
         return r.ok() || r.error().code == ENOTTY;
       }},
      {"read_dir",
       [=](const Scratch& s) {
         // The scene holds exactly three names, so a size of 3 means read_dir lists file, folder
         // and link and leaves out "." and "..".
         auto r = sys::read_dir(UniqueFd(fd_of(s, "", O_RDONLY | O_DIRECTORY)));
         return r.ok() && r->size() == 3;
       }},
      {"read_dir_first_batch",
       [=](const Scratch& s) {
         return sys::read_dir_first_batch(UniqueFd(fd_of(s, "", O_RDONLY | O_DIRECTORY))).ok();
       }},
  };
}

// What every case's call works on: a file, a folder and a link to the file.
void make_scene(const Scratch& s) {
  // The contents "hello" are what the read cases count on: 5 bytes, or 4 from offset 1.
  write_file(s / "file", "hello");
  s.mkdir("folder");
  // A failed ASSERT here returns only from make_scene. Its callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that the failure stops them too.
  ASSERT_EQ(::symlink("file", (s / "link").c_str()), 0);
}

// The case's call in a fresh scene, under the faked table following `plan`.
void call_faked(const Case& c, const Plan& plan, bool& ok) {
  // Each case gets its own scratch folder, because unlinkat, renameat2 and write_all change the
  // shared "file".
  Scratch s;
  ASSERT_NO_FATAL_FAILURE(make_scene(s));
  // The plan is set before the faked table goes in, so the first faked call already follows it.
  g_plan = plan;
  sys::ScopedTable faked(faked_table());
  // The result comes back through a reference because the ASSERT macros above need a function that
  // returns void.
  ok = c.call(s);
}

class SyscallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(make_scene(scratch_));
    // Resets the counts so the tests that do not use call_faked start with every fake passing
    // through.
    g_plan = Plan{};
  }
  Scratch scratch_;
};

TEST_F(SyscallsTest, EveryWrapperRetriesAnInterruptedCall) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    // Two interruptions in a row: the wrapper must call again after each one, so the third call
    // reaches the real system.
    ASSERT_NO_FATAL_FAILURE(call_faked(c, Plan{.interrupts = 2}, ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(g_plan.interrupts, 0) << "the interrupted calls were not all made again";
  }
}

TEST_F(SyscallsTest, EveryWrapperPassesAnyOtherFailureOn) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    // EIO never runs out, so a wrapper that retried it would fail again on every attempt and push
    // calls above 1.
    ASSERT_NO_FATAL_FAILURE(call_faked(c, Plan{.fail_with = EIO}, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(g_plan.calls, 1) << "a failure other than EINTR is never tried again";
  }
}

TEST_F(SyscallsTest, DescriptorsAreClosedOnExec) {
  // The variable is static so that the capture-free lambda below can record into it.
  static int seen_flags;
  sys::Table t = real();
  // This records the flags the wrapper passes. The caller gave only O_RDONLY, so a set O_CLOEXEC
  // bit was added by sys::open.
  t.openat = [](int d, const char* p, int f, mode_t m) {
    seen_flags = f;
    return real().openat(d, p, f, m);
  };
  sys::ScopedTable faked(t);
  auto fd = sys::open(scratch_ / "file", O_RDONLY);
  ASSERT_TRUE(fd.ok());
  EXPECT_NE(seen_flags & O_CLOEXEC, 0);
  // Besides the flags that were asked for, fcntl checks that the descriptor the kernel returned
  // really carries FD_CLOEXEC.
  EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
  // sys::openat is checked only through fcntl on the descriptor it returns.
  auto at = sys::openat(AT_FDCWD, scratch_ / "folder", O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(at.ok());
  EXPECT_NE(::fcntl(at->get(), F_GETFD) & FD_CLOEXEC, 0);
}

// At most three bytes per call, as a pipe or a signal may cut a transfer short.
TEST_F(SyscallsTest, ShortReadsAndWritesAreCarriedOn) {
  sys::Table t = real();
  // Each call moves at most three bytes: the count is n when n is below 3, and 3 otherwise.
  t.read = [](int fd, void* b, size_t n) { return real().read(fd, b, n < 3 ? n : 3); };
  t.pread = [](int fd, void* b, size_t n, off_t o) {
    return real().pread(fd, b, n < 3 ? n : 3, o);
  };
  t.write = [](int fd, const void* b, size_t n) { return real().write(fd, b, n < 3 ? n : 3); };
  sys::ScopedTable faked(t);

  // The text is 33 bytes, so write_all needs eleven writes of three bytes each.
  const std::string text = "a longer text than one call moves";
  {
    // The descriptor is opened with plain ::open so that only write_all is under test. The inner
    // block closes it before the file is read back.
    UniqueFd out(::open((scratch_ / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(sys::write_all(out.get(), text.data(), text.size()).ok());
  }
  EXPECT_EQ(read_file(scratch_ / "out"), text);

  UniqueFd in(::open((scratch_ / "out").c_str(), O_RDONLY | O_CLOEXEC));
  // The buffer is ten bytes longer than the file. read_full must stop at end of file and report
  // 33, not fail for a short total.
  std::string buf(text.size() + 10, '\0');
  auto n = sys::read_full(in.get(), buf.data(), buf.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(buf.substr(0, *n), text) << "reads stop only at the end of the file";
  std::string tail(40, '\0');
  // From offset 2 only 31 of the 33 bytes remain, so a 40-byte buffer must come back holding 31.
  auto m = sys::pread_full(in.get(), tail.data(), tail.size(), 2);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(tail.substr(0, *m), text.substr(2));
}

TEST_F(SyscallsTest, AWriteThatMovesNothingIsAnError) {
  sys::Table t = real();
  // The fake write moves nothing and sets no errno. If write_all kept retrying zero-byte writes,
  // this call would never return.
  t.write = [](int, const void*, size_t) -> ssize_t { return 0; };
  sys::ScopedTable faked(t);
  UniqueFd out(::open((scratch_ / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  auto w = sys::write_all(out.get(), "abc", 3);
  ASSERT_FALSE(w.ok());
  // EIO is the code the wrapper gives a write that moved nothing, since no errno was set by the
  // fake.
  EXPECT_EQ(w.error().code, EIO);
}

TEST_F(SyscallsTest, ALinkTargetLongerThanTheFirstBufferIsReadWhole) {
  // The target is 300 + 1 + 200 = 501 bytes, and readlink must return it whole rather than cut
  // short at any buffer size.
  const std::string target = std::string(300, 'x') + "/" + std::string(200, 'y');
  ASSERT_EQ(::symlink(target.c_str(), (scratch_ / "long").c_str()), 0);
  auto r = sys::readlink(scratch_ / "long");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, target);
}

TEST_F(SyscallsTest, AListingThatFailsPartWayIsAFailure) {
  // With the scene's three names there are 23 entries, more than the five readdir calls the fake
  // lets through.
  for (int i = 0; i < 20; ++i) write_file(scratch_ / ("f" + std::to_string(i)), "");
  // The counter is static so the capture-free readdir fake can count down; it is reset to 5 for
  // each run.
  static int left;
  left = 5;
  sys::Table t = real();
  t.readdir = [](DIR* d) -> dirent* {
    // The first five calls are real. After that readdir returns nullptr with errno set to EIO.
    // nullptr alone also means end of listing, so the wrapper must tell the two apart by errno.
    if (left-- > 0) return real().readdir(d);
    errno = EIO;
    return nullptr;
  };
  sys::ScopedTable faked(t);
  auto r = sys::read_dir(UniqueFd(::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, EIO);
}

}  // namespace
}  // namespace quendry
