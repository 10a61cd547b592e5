// The walk: extension admission, byte order, files before subfolders, links and FIFOs skipped.
#include "engine/pipeline/walk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "engine/core/file_identity.h"
#include "engine/platform/file_id.h"
#include "engine/platform/syscalls.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::pipeline {
namespace {

namespace fs = std::filesystem;

using TempDir = quendry::testing::Scratch;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(WalkTest, ExtensionAdmission) {
  struct Case {
    const char* name;
    bool admitted;
  };
  const Case cases[] = {
      {"IMG.JPG", true}, {"a.Jpeg", true},     {"b.TIFF", true},  {"x.png", true},
      {"x.gif", true},   {"x.WebP", true},     {"x.bmp", true},   {"x.tif", true},
      {".jpg", false},   {"c.jpg.txt", false}, {"d.heic", false}, {"e.jp\xc3\xa9", false},
      {"noext", false},  {"trail.", false},    {"..jpg", true},   {"bad.\xff", false},
      {"x.jpgg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(admitted_extension(c.name), c.admitted) << c.name;
}

TEST(WalkTest, OrderFilesFirstLinksAndSpecialFilesSkipped) {
  TempDir t;
  const fs::path r = fs::path(t.path()) / "lib";
  for (const char* f : {"IMG.JPG", "a.Jpeg", "b.TIFF", ".jpg", "c.jpg.txt", "d.heic",
                        "e.jp\xc3\xa9", "B/z.jpg", "B/sub/y.png", "C/x.gif", "a/w.bmp"})
    touch(r / f);
  fs::create_directories(fs::path(t.path()) / "outside");
  touch(fs::path(t.path()) / "outside/o.jpg");
  fs::create_directory_symlink(fs::path(t.path()) / "outside", r / "link-out");
  fs::create_directory_symlink(r / "B", r / "link-in");
  fs::create_symlink(r / "IMG.JPG", r / "filelink.jpg");
  ASSERT_EQ(::mkfifo((r / "fifo.jpg").c_str(), 0600), 0);

  std::vector<std::string> seen;
  auto cancel = new_cancel_token();
  WalkEnd end = walk_library({r.string()}, cancel, [&](const WalkedFile& f) {
    const std::string& p = f.path;
    seen.push_back(fs::relative(p, r).string());
    return true;
  });
  EXPECT_EQ(end, WalkEnd::Finished);
  const std::vector<std::string> want = {"IMG.JPG",     "a.Jpeg",  "b.TIFF", "B/z.jpg",
                                         "B/sub/y.png", "C/x.gif", "a/w.bmp"};
  EXPECT_EQ(seen, want);
}

TEST(WalkTest, CancelAndStop) {
  TempDir t;
  touch(fs::path(t.path()) / "a.jpg");
  touch(fs::path(t.path()) / "b.jpg");
  auto cancel = new_cancel_token();
  int visits = 0;
  EXPECT_EQ(walk_library({fs::path(t.path()).string()}, cancel,
                         [&](const WalkedFile&) { return ++visits < 1; }),
            WalkEnd::Stopped);
  EXPECT_EQ(visits, 1);
  visits = 0;
  EXPECT_EQ(walk_library({fs::path(t.path()).string()}, cancel,
                         [&](const WalkedFile&) {
                           request_cancel(cancel);  // seen before the next file
                           ++visits;
                           return true;
                         }),
            WalkEnd::Cancelled);
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(
      walk_library({fs::path(t.path()).string()}, cancel, [&](const WalkedFile&) { return true; }),
      WalkEnd::Cancelled);
}

TEST(WalkTest, MissingRootIsEmptyAndLaterRootWalkedFirst) {
  TempDir t;
  touch(fs::path(t.path()) / "one/a.jpg");
  touch(fs::path(t.path()) / "two/b.jpg");
  std::vector<std::string> seen;
  auto end = walk_library(
      {(fs::path(t.path()) / "one").string(), (fs::path(t.path()) / "missing").string(),
       (fs::path(t.path()) / "two").string()},
      new_cancel_token(), [&](const WalkedFile& f) {
        const std::string& p = f.path;
        seen.push_back(fs::path(p).filename().string());
        return true;
      });
  EXPECT_EQ(end, WalkEnd::Finished);
  EXPECT_EQ(seen, (std::vector<std::string>{"b.jpg", "a.jpg"}));
}

// Removed photos sit in trash folders, which may lie inside a library that is the top folder of
// a volume or the home folder; the walk must not offer them again, whether the library is given
// by its own path or through a link to it.
TEST(WalkTest, TrashFoldersAreNotWalked) {
  TempDir t;
  const fs::path r = fs::path(t.path()) / "lib";
  for (const char* f : {"keep.jpg", ".Trash-1000/files/gone.jpg", ".Trash/1000/files/gone2.jpg",
                        "home/share/Trash/files/gone3.jpg", ".Trash-x/kept.jpg",
                        ".Trash-/kept2.jpg", "Trash/kept3.jpg"})
    touch(r / f);
  const fs::path link = fs::path(t.path()) / "lib-link";
  fs::create_directory_symlink(r, link);
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_DATA_HOME", (r / "home/share").c_str(), 1);
  for (const fs::path& root : {r, link}) {
    SCOPED_TRACE(root.string());
    std::vector<std::string> seen;
    walk_library({root.string()}, new_cancel_token(), [&](const WalkedFile& f) {
      seen.push_back(fs::path(f.path).lexically_relative(root).string());
      return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"keep.jpg", ".Trash-/kept2.jpg", ".Trash-x/kept.jpg",
                                              "Trash/kept3.jpg"}));
  }
  if (old != nullptr) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// Every file the walk hands over gets, through the path the walk resolved for it, exactly the
// identity that resolving its walked path gives: through a root that is a link or passes
// through one, a root written with "..", odd bytes in names, and a hard link; and so again where
// the kernel cannot name an open folder (no /proc).
TEST(WalkTest, ListedIdentityMatchesFullResolution) {
  TempDir t;
  const fs::path base = fs::path(t.path());
  const fs::path r = base / "real" / "lib";
  for (const char* f :
       {"plain.jpg", "back\\slash.jpg", "not-utf8-\xff\xfe.jpg", "deep/er/x.png", "sp ace/y.gif"})
    touch(r / f);
  ASSERT_EQ(::link((r / "plain.jpg").c_str(), (r / "deep" / "hard.jpg").c_str()), 0);
  fs::create_directory_symlink(r, base / "lib-link");
  fs::create_directory_symlink(base / "real", base / "real-link");
  fs::create_directory(base / "side");

  const std::string roots[] = {
      r.string(),
      (base / "lib-link").string(),
      (base / "real-link" / "lib").string() + "/",
      (base / "side" / ".." / "real" / "lib").string(),
  };
  sys::Table no_proc = sys::real_table();
  no_proc.readlinkat = [](int dirfd, const char* path, char* buf, size_t n) -> ssize_t {
    if (std::string_view(path).starts_with("/proc/")) {
      errno = ENOENT;
      return -1;
    }
    return sys::real_table().readlinkat(dirfd, path, buf, n);
  };
  for (bool proc : {true, false})
    for (const auto& root : roots) {
      SCOPED_TRACE(proc ? "with /proc" : "without /proc");
      std::optional<sys::ScopedTable> faked;
      if (!proc) faked.emplace(no_proc);
      size_t n = 0;
      walk_library({root}, new_cancel_token(), [&](const WalkedFile& f) {
        ++n;
        EXPECT_FALSE(f.canonical_if_regular.empty()) << f.path;
        auto want = core::stat_file_identity(f.path);
        auto got = core::stat_listed_file_identity(f.path, f.canonical_if_regular);
        EXPECT_TRUE(want.ok() && got.ok()) << f.path;
        if (want.ok() && got.ok()) {
          EXPECT_EQ(*got, *want) << f.path;
          EXPECT_EQ(got->path.rfind(fs::canonical(r).string() + "/", 0), 0u) << got->path;
        }
        return true;
      });
      EXPECT_EQ(n, 6u) << root;
    }
}

// A deep tree through a root link is walked whole, each file with the path that resolving it
// gives.
TEST(WalkTest, DeepTreeIsWalkedWhole) {
  TempDir t;
  const fs::path root = fs::path(t.path()) / "lib";
  fs::path folder = root;
  std::vector<std::string> want;
  for (int depth = 1; depth <= 80; ++depth) {
    folder /= "d";
    if (depth % 20 == 0 || depth == 1) {
      touch(folder / "p.jpg");
      want.push_back((folder / "p.jpg").string());
    }
  }
  fs::create_directory_symlink(root, fs::path(t.path()) / "lib-link");
  std::vector<std::string> seen;
  walk_library({(fs::path(t.path()) / "lib-link").string()}, new_cancel_token(),
               [&](const WalkedFile& f) {
                 auto got = core::stat_listed_file_identity(f.path, f.canonical_if_regular);
                 EXPECT_TRUE(got.ok()) << f.path;
                 if (got.ok()) seen.push_back(got->path);
                 EXPECT_EQ(f.canonical_if_regular, got.ok() ? got->path : "") << f.path;
                 return true;
               });
  EXPECT_EQ(seen, want);
}

// A tree changed while it is walked (from the visitor, on the first file): every file recorded
// afterwards is either a file of the tree the walk started in, under the path it has now with
// every link resolved, or what its listed name leads to when something else was put there, or it
// fails like a file that vanished. A file of another tree is never recorded under a name of this
// one, and a folder that a link left behind leads to in another tree is not walked.
TEST(WalkTest, TreeChangedDuringTheWalkIsNeverMixed) {
  // Where a record is from: the tree the walk started in, the other one, or none (it failed).
  const std::string from_start = "start", from_other = "other", failed = "failed";
  struct Case {
    const char* what;
    std::vector<const char*> start;  // files of the tree the walk starts in ("one")
    std::vector<const char*> other;  // files of the tree the change brings in ("two")
    std::function<void(const fs::path& base)> change;
    // Each walked path below the root, with where its record is from.
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"root link pointed at another tree",
       {"A/a.jpg", "A/b.jpg", "A/D/x.jpg"},
       {"A/a.jpg", "A/b.jpg", "A/D/x.jpg", "A/D/y.jpg"},
       [](const fs::path& base) {
         fs::remove(base / "lib");
         fs::create_directory_symlink(base / "two", base / "lib");
       },
       {{"A/a.jpg", from_start}, {"A/b.jpg", from_start}, {"A/D/x.jpg", from_start}}},
      {"walked folder moved, a link to another tree left in its place",
       {"A/a.jpg", "A/D/x.jpg"},
       {"A/D/x.jpg"},
       [](const fs::path& base) {
         fs::rename(base / "one/A", base / "moved");
         fs::create_directory_symlink(base / "two/A", base / "one/A");
       },
       {{"A/a.jpg", from_start}}},
      {"walked folder moved, a link to it left in its place",
       {"A/a.jpg", "A/D/x.jpg"},
       {},
       [](const fs::path& base) {
         fs::rename(base / "one/A", base / "moved");
         fs::create_directory_symlink(base / "moved", base / "one/A");
       },
       {{"A/a.jpg", from_start}, {"A/D/x.jpg", from_start}}},
      {"next file replaced by a link",
       {"A/a.jpg", "A/b.jpg", "A/D/x.jpg"},
       {"A/b.jpg"},
       [](const fs::path& base) {
         fs::remove(base / "one/A/b.jpg");
         fs::create_symlink(base / "two/A/b.jpg", base / "one/A/b.jpg");
       },
       {{"A/a.jpg", from_start}, {"A/b.jpg", from_other}, {"A/D/x.jpg", from_start}}},
      {"next file deleted",
       {"A/a.jpg", "A/b.jpg", "A/D/x.jpg"},
       {},
       [](const fs::path& base) { fs::remove(base / "one/A/b.jpg"); },
       {{"A/a.jpg", from_start}, {"A/b.jpg", failed}, {"A/D/x.jpg", from_start}}},
  };
  auto ids_of = [](const fs::path& tree) {
    std::set<std::string> ids;
    for (const auto& e : fs::recursive_directory_iterator(tree)) {
      struct stat st {};
      if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
        ids.insert(file_id_text(st, e.path().string()));
    }
    return ids;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const fs::path base(t.path());
    // Every file has bytes of its own, so that no two could pass for one another.
    for (const char* f : c.start) quendry::testing::write_file(t.sub("one/") + f, f);
    fs::create_directories(base / "two");
    for (const char* f : c.other)
      quendry::testing::write_file(t.sub("two/") + f, std::string("other ") + f);
    const auto start_ids = ids_of(base / "one");
    const auto other_ids = ids_of(base / "two");
    fs::create_directory_symlink(base / "one", base / "lib");
    const std::string root = (base / "lib").string();

    std::map<std::string, std::string> got;
    bool changed = false;
    walk_library({root}, new_cancel_token(), [&](const WalkedFile& f) {
      const std::string rel = fs::path(f.path).lexically_relative(root).string();
      auto id = core::stat_listed_file_identity(f.path, f.canonical_if_regular);
      if (!id.ok()) {
        got[rel] = failed;
      } else {
        // The recorded path is a resolved one and names the recorded file.
        std::error_code ec;
        EXPECT_EQ(fs::canonical(id->path, ec).string(), id->path) << rel;
        struct stat st {};
        EXPECT_EQ(::stat(id->path.c_str(), &st), 0) << rel;
        EXPECT_EQ(id->file_id, file_id_text(st, id->path)) << rel << " recorded as " << id->path;
        const bool in_start = start_ids.count(*id->file_id) != 0;
        const bool in_other = other_ids.count(*id->file_id) != 0;
        EXPECT_TRUE(in_start || in_other) << rel;
        got[rel] = in_start ? from_start : from_other;
      }
      if (!changed) {
        changed = true;
        c.change(base);
      }
      return true;
    });
    EXPECT_EQ(got, c.want);
  }
}

// Called when a listing has reached its end, with the listed folder's descriptor; none: nothing.
std::function<void(int folder_fd)> g_listing_ended;

dirent* readdir_then_listing_ended(DIR* dir) {
  dirent* e = sys::real_table().readdir(dir);
  if (e == nullptr && errno == 0 && g_listing_ended) {
    g_listing_ended(::dirfd(dir));
    errno = 0;  // the end of the listing, whatever the hook did
  }
  return e;
}

// The identities ("dev:ino") of the regular files below `tree`.
std::set<std::string> file_ids_below(const fs::path& tree) {
  std::set<std::string> ids;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    struct stat st {};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0)
      ids.insert(file_id_text(st, e.path().string()));
  }
  return ids;
}

// A folder swapped for a link at the very moment its listing ended, before the walk did anything
// else with it: its subfolders are entered only while they are still the children of the folder
// that was listed. A link to another tree leads the walk nowhere; a link to the folder's new place
// still finds them.
TEST(WalkTest, AFolderSwappedForALinkRightAfterItsListingKeepsTheListedIdentity) {
  struct Case {
    const char* what;
    const char* link_to;  // below the scratch folder
    // Each walked path below the root, with where its record is from: "start", "other", or
    // "failed" (the folder's own file, now behind a link to where it is not).
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"a link to another tree", "two/A", {{"A/a.jpg", "failed"}}},
      {"a link to the folder's new place", "moved", {{"A/a.jpg", "start"}, {"A/D/x.jpg", "start"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const fs::path base(t.path());
    quendry::testing::write_file(t.sub("one/A/a.jpg"), "a");
    quendry::testing::write_file(t.sub("one/A/D/x.jpg"), "x");
    quendry::testing::write_file(t.sub("two/A/D/x.jpg"), "other x");
    const auto start_ids = file_ids_below(base / "one");
    const auto other_ids = file_ids_below(base / "two");
    const ino_t listed_folder = quendry::testing::inode_of(t.sub("one/A"));
    bool swapped = false;
    g_listing_ended = [&](int folder_fd) {
      struct stat st {};
      if (swapped || ::fstat(folder_fd, &st) != 0 || st.st_ino != listed_folder) return;
      swapped = true;
      fs::rename(base / "one/A", base / "moved");
      fs::create_directory_symlink(base / c.link_to, base / "one/A");
    };
    sys::Table table = sys::real_table();
    table.readdir = readdir_then_listing_ended;
    std::map<std::string, std::string> got;
    std::vector<std::string> unreadable;
    {
      sys::ScopedTable scoped(table);
      const std::string root = t.sub("one");
      walk_library(
          {root}, new_cancel_token(),
          [&](const WalkedFile& f) {
            const std::string rel = fs::path(f.path).lexically_relative(root).string();
            auto id = core::stat_listed_file_identity(f.path, f.canonical_if_regular);
            if (!id.ok() || !id->file_id) {
              got[rel] = "failed";
            } else {
              got[rel] = start_ids.count(*id->file_id)   ? "start"
                         : other_ids.count(*id->file_id) ? "other"
                                                         : "unknown";
            }
            return true;
          },
          [&](const UnreadableFolder& f) { unreadable.push_back(f.path); });
    }
    g_listing_ended = nullptr;
    EXPECT_TRUE(swapped);
    EXPECT_EQ(got, c.want);
    // A folder the walk chose not to enter was not missed.
    EXPECT_EQ(unreadable, std::vector<std::string>{});
  }
}

// Failures injected by path (opening a folder) or by folder (listing it), with their errno.
std::map<std::string, int> g_open_fails;
std::map<ino_t, int> g_listing_fails;

int openat_or_injected(int dirfd, const char* path, int flags, mode_t mode) {
  if (auto it = g_open_fails.find(path); it != g_open_fails.end()) {
    errno = it->second;
    return -1;
  }
  return sys::real_table().openat(dirfd, path, flags, mode);
}

dirent* readdir_or_injected(DIR* dir) {
  struct stat st {};
  if (::fstat(::dirfd(dir), &st) == 0) {
    if (auto it = g_listing_fails.find(st.st_ino); it != g_listing_fails.end()) {
      errno = it->second;
      return nullptr;
    }
  }
  return sys::real_table().readdir(dir);
}

// Each folder that could not be opened or listed is reported once, in walk order, with why; one
// that vanished or was replaced since its parent's listing is not, and neither is the walk of
// the rest held up.
TEST(WalkTest, FoldersThatCannotBeReadAreReportedThoseThatVanishedAreNot) {
  struct Case {
    const char* folder;  // below the scratch folder; "lib2" is a second root
    bool listing;        // the listing fails, not the opening
    int code;
    bool reported;
  };
  const Case cases[] = {
      {"lib/b", false, EACCES, true},   {"lib/c/d", false, EIO, true},
      {"lib/e", true, EIO, true},       {"lib/f", false, ENOENT, false},
      {"lib/g", false, ENOTDIR, false}, {"lib/h", false, ELOOP, false},
      {"lib/i", true, ENOENT, false},   {"lib2", false, EACCES, true},
  };
  TempDir t;
  for (const char* f : {"a/p.jpg", "b/q.jpg", "c/r.jpg", "c/d/s.jpg", "e/t.jpg", "f/u.jpg",
                        "g/v.jpg", "h/w.jpg", "i/x.jpg"})
    quendry::testing::write_file(t.sub("lib/") + f, f);
  quendry::testing::write_file(t.sub("lib2/y.jpg"), "y");
  std::vector<std::pair<std::string, int>> want;
  for (const auto& c : cases) {
    if (c.listing) {
      g_listing_fails[quendry::testing::inode_of(t.sub(c.folder))] = c.code;
    } else {
      g_open_fails[t.sub(c.folder)] = c.code;
    }
  }
  // Walk order: the last root first, then each folder's subfolders by name.
  for (const char* folder : {"lib2", "lib/b", "lib/c/d", "lib/e"}) {
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const Case& k) { return std::string(k.folder) == folder; });
    ASSERT_TRUE(c->reported) << folder;
    want.emplace_back(t.sub(folder), c->code);
  }
  sys::Table table = sys::real_table();
  table.openat = openat_or_injected;
  table.readdir = readdir_or_injected;
  std::vector<std::string> walked;
  std::vector<std::pair<std::string, int>> reported;
  {
    sys::ScopedTable scoped(table);
    const WalkEnd end = walk_library(
        {t.sub("lib"), t.sub("lib2")}, new_cancel_token(),
        [&](const WalkedFile& f) {
          walked.push_back(fs::path(f.path).lexically_relative(t.path()).string());
          return true;
        },
        [&](const UnreadableFolder& f) { reported.emplace_back(f.path, f.reason.code); });
    EXPECT_EQ(end, WalkEnd::Finished);
  }
  g_open_fails.clear();
  g_listing_fails.clear();
  EXPECT_EQ(reported, want);
  EXPECT_EQ(walked, (std::vector<std::string>{"lib/a/p.jpg", "lib/c/r.jpg"}));
}

// The same through the file system's own permissions: a folder its user may not read.
TEST(WalkTest, AFolderWithoutPermissionIsReportedAndTheRestWalked) {
  TempDir t;
  for (const char* f : {"lib/a/p.jpg", "lib/locked/q.jpg", "lib/locked/sub/r.jpg", "lib/z/s.jpg"})
    quendry::testing::write_file(t.sub(f), f);
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(t.sub("lib/locked").c_str(), 0), 0);
  const std::string report = quendry::testing::in_child_as_nobody([&]() -> std::string {
    std::string out;
    walk_library(
        {t.sub("lib")}, new_cancel_token(),
        [&](const WalkedFile& f) {
          out += "file " + fs::path(f.path).lexically_relative(t.path()).string() + "\n";
          return true;
        },
        [&](const UnreadableFolder& f) {
          out += "unreadable " + fs::path(f.path).lexically_relative(t.path()).string() + " " +
                 os_error_text(f.reason.code) + "\n";
        });
    return out;
  });
  if (report.rfind("SKIP", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, "file lib/a/p.jpg\nunreadable lib/locked " + os_error_text(EACCES) +
                        "\nfile lib/z/s.jpg\n");
}

}  // namespace
}  // namespace quendry::pipeline
