// Recovery that a second kill, a moved photo or a reused inode cannot confuse. A removal run is
// killed (SIGKILL) during its trash call; then the disk changes as a person changes it (the trash
// emptied and another file put at the photo's name, the photo moved out of the library, a new
// file given the photo's freed inode and put in the trash), and a recovery pass may itself be
// killed once it gave the photo a name. After the next report the photo has exactly one name, one
// a person can see, no safety link is left, and the report says where the photo is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/tests/cmd_runner.h"
#include "app/commands/tests/killed_run.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/child_report.h"
#include "engine/platform/testing/dev_tool.h"
#include "engine/platform/testing/loop_volume.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::commands {
namespace {

namespace fs = std::filesystem;
using quendry::commands::testing::command_line;
using quendry::commands::testing::reviewed_json;
using quendry::testing::read_file;
using quendry::testing::run_dev;
using quendry::testing::Scratch;
using quendry::testing::write_file;

// A Path= value's bytes: each %XX one byte.
std::string percent_decoded(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

// A library of one group on the volume that begins at `top`: s1 stays and r1, a copy of it, goes.
// Its journal, settings and home trash live under `home`: `top` itself for a run that uses the
// home trash, another volume for one that uses the volume's own.
struct Library {
  std::string top, home, lib, outside, r1;
  dev_t dev = 0;
  ino_t ino = 0;  // r1's
  struct stat reviewed {};
  std::string plan;

  Library(const std::string& top_, const std::string& home_)
      : top(top_),
        home(home_),
        lib(top_ + "/lib"),
        outside(top_ + "/outside"),
        r1(lib + "/r1.jpg") {
    write_file(lib + "/s1.jpg", "photo one");
    write_file(r1, "photo one");
    fs::create_directories(outside);
    ::lstat(r1.c_str(), &reviewed);
    dev = reviewed.st_dev;
    ino = reviewed.st_ino;
    Json group{{"group_id", "g1"},
               {"tier", "verified"},
               {"survivor", reviewed_json(lib + "/s1.jpg")},
               {"survivor_reason", "oldest"},
               {"removals", {reviewed_json(r1)}}};
    plan = json_dump(Json{{"run_id", "run-killed"}, {"groups", {group}}});
  }

  std::vector<std::pair<std::string, std::string>> env() const {
    return {{"HOME", home + "/home"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_STATE_HOME", home + "/state"}};
  }

  // The run, killed at its first call of `point`; "" when it was.
  std::string kill_run_at(const std::string& point) const {
    auto run = run_dev({"run-plan", lib, "--crash-at", point}, env(), plan);
    return run.signal == SIGKILL ? "" : "the run was not killed at " + point + ": " + run.out;
  }

  // A recovery pass on its own, killed at its first call of `point`; "" when it was.
  std::string kill_recovery_at(const std::string& point) const {
    auto pass = run_dev({"journal", "recover", lib, "--crash-at", point}, env());
    return pass.signal == SIGKILL ? "" : "the pass was not killed at " + point + ": " + pass.out;
  }

  // The next start of the program: the library selected and its recovery report read.
  Json report() const {
    auto run = quendry::commands::testing::run_cmd_tool(
        {"--settings", home + "/settings"},
        command_line("select_library", json_dump(Json{{"root", lib}})) +
            command_line("recovery_report"),
        env());
    const std::string head = "OK recovery_report ";
    for (const std::string& line : run.lines())
      if (line.rfind(head, 0) == 0) return Json::parse(line.substr(head.size()), nullptr, false);
    return Json{{"no report", run.out}};
  }

  std::string journal_dump() const { return run_dev({"journal", "dump", lib}, env()).out; }

  std::string trash() const {
    return top == home ? home + "/data/Trash" : top + "/.Trash-" + std::to_string(::geteuid());
  }
  // Puts the photo back from the trash as a person does by hand: its file moved to the path its
  // record names, and the record deleted. "" when it was.
  std::string put_back() const {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(trash() + "/info", ec)) {
      const std::string info = read_file(e.path().string());
      const size_t at = info.find("\nPath=");
      if (at == std::string::npos) return "no Path= in " + e.path().string();
      const std::string to = percent_decoded(info.substr(at + 6, info.find('\n', at + 6) - at - 6));
      if (to != r1) return "the record names " + to;
      fs::rename(trash() + "/files/" + e.path().stem().string(), to, ec);
      if (ec) return "the photo could not be put back: " + ec.message();
      fs::remove(e.path());
      out = to;
    }
    return out.empty() ? "the trash holds no record" : "";
  }
  void empty_trash() const {
    for (const char* part : {"/files", "/info"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(trash() + part, ec)) fs::remove_all(e.path());
    }
  }

  // Every name r1's inode has on its volume and under the home folder.
  std::vector<std::string> names_of_photo() const {
    std::vector<std::string> out;
    std::vector<std::string> roots = {top};
    if (home != top) roots.push_back(home);
    for (const std::string& root : roots) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev &&
            st.st_ino == ino)
          out.push_back(it->path().string());
      }
    }
    return out;
  }

  std::vector<std::string> safety_links() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(lib))
      if (e.path().filename().string().find(".qrguard-") != std::string::npos)
        out.push_back(e.path().string());
    return out;
  }
};

// A member of an object, or null.
Json field(const Json& object, const char* key) {
  return object.is_object() && object.contains(key) ? object[key] : Json();
}

std::string text(const Json& object, const char* key) {
  const Json value = field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The report's row of r1 in `list`, or null.
Json row_of(const Json& report, const char* list, const std::string& path) {
  for (const Json& row : field(report, list))
    if (text(row, "path") == path) return row;
  return nullptr;
}

// After the next report, and the one after it: the photo has the one name `where`, no safety link
// is left, nothing is unresolved, and the report's row of r1 says `says` about where it is.
std::string check_one_name(const Library& l, const std::string& where, const std::string& says) {
  std::string out;
  auto expect = [&out](bool ok, const std::string& what) {
    if (!ok) out += what + "; ";
  };
  const Json first = l.report();
  const Json row = row_of(first, "items", l.r1);
  expect(text(row, "now") == "Skipped" && text(row, "detail").find(says) != std::string::npos,
         "the report does not say \"" + says + "\": " + first.dump());
  expect(field(first, "unresolved") == Json::array(), "unresolved: " + first.dump());
  for (int pass = 0; pass < 2; ++pass) {
    expect(l.names_of_photo() == std::vector<std::string>{where},
           "the photo's names are not only " + where);
    expect(fs::path(where).filename().string()[0] != '.', where + " is not a visible name");
    expect(l.safety_links().empty(), "a safety link is left");
    expect(read_file(where) == "photo one", where + " is not the photo's bytes");
    if (pass == 0) expect(field(l.report(), "items") == Json::array(), "a second report settles");
  }
  return out;
}

// The photo reached the trash with its safety link beside it; the trash was emptied, so the link
// was its only name, and another file took its own name. The recovery pass gives it a name beside
// that file, and may be killed once it did: before its record, or before the safety link went.
TEST(RecoveryKillTest, APhotoGivenANameBesideAnotherFileKeepsThatOneNameThroughASecondKill) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  struct Case {
    const char* name;
    const char* point;  // where the recovery pass is killed; none: it is not
  };
  const Case cases[] = {
      {"the pass is not killed", nullptr},
      {"killed after the name, before the pass committed", "before_recover_skipped"},
      {"killed after the name, before the safety link went", "after_recovered_name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    Library l(scratch / "vol", scratch / "vol");
    ASSERT_EQ(l.kill_run_at("after_trash_rename"), "");
    write_file(l.r1, "another photo");
    l.empty_trash();
    ASSERT_EQ(l.names_of_photo().size(), 1u);  // its safety link
    if (c.point != nullptr) {
      ASSERT_EQ(l.kill_recovery_at(c.point), "");
      ASSERT_NE(l.journal_dump().find("\"state\":\"trashing\""), std::string::npos);
    }
    const std::string beside = l.lib + "/r1 (recovered).jpg";
    EXPECT_EQ(check_one_name(l, beside, beside), "");
    EXPECT_EQ(read_file(l.r1), "another photo");
  }
}

// The person moved the photo out of the library while the run was stopped in its trash call: its
// safety link still holds it, and its own name is free or another file's. The photo gets no name
// in the library and its safety link goes, since it has a name; the report says so.
TEST(RecoveryKillTest, APhotoMovedOutOfTheLibraryGetsNoNameInIt) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  for (bool another_at_name : {true, false}) {
    SCOPED_TRACE(another_at_name ? "another file at its name" : "its name free");
    Scratch scratch;
    Library l(scratch / "vol", scratch / "vol");
    ASSERT_EQ(l.kill_run_at("after_safety_link"), "");
    const std::string moved = l.outside + "/r1.jpg";
    fs::rename(l.r1, moved);
    if (another_at_name) write_file(l.r1, "another photo");
    EXPECT_EQ(check_one_name(l, moved, "the photo was found under another name"), "");
    EXPECT_EQ(fs::exists(l.r1), another_at_name);
  }
}

// The report's row of a photo says what the disk shows, as its Now column does: a photo in the
// trash reached it, whatever the journal last said of the call; a photo that lost its name was
// moved, also when the pass (this one or an earlier one) gave it a name of its own again; a photo
// at its own name is found there unchanged, and nothing more is said of it: one the person put
// back from the trash by hand shows the disk just as one that never moved.
TEST(RecoveryKillTest, TheReportsDetailSaysWhatTheDiskShows) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  enum class Then { Nothing, EmptyTrash, EmptyTrashAndTakeName, PutBack };
  struct Case {
    const char* point;     // where the run is killed
    Then then;             // what the person does before the next start
    const char* recovery;  // where a recovery pass is killed first; none: it is not
    const char* now;       // the row's Now column
    std::vector<std::string> says;
  };
  const std::string moved = "the photo had been moved from its name, and no trash holds it";
  const std::vector<std::string> at_name = {"the photo was found at its own name, unchanged",
                                            "nothing is left to do"};
  const Case cases[] = {
      {"after_trashing_state", Then::Nothing, nullptr, "Skipped", at_name},
      {"after_safety_link", Then::Nothing, nullptr, "Skipped", at_name},
      // Moved, then put back from the trash by hand before the next start.
      {"after_os_trash_before_record", Then::PutBack, nullptr, "Skipped", at_name},
      {"after_trash_rename", Then::PutBack, nullptr, "Skipped", at_name},
      {"after_trash_rename",
       Then::Nothing,
       nullptr,
       "Trashed",
       {"the photo reached the trash before the run stopped, and the run did not record it"}},
      {"before_safety_link_removed",
       Then::Nothing,
       nullptr,
       "Trashed",
       {"the photo reached the trash before the run stopped, and the run did not record it"}},
      {"after_os_trash_before_record",
       Then::Nothing,
       nullptr,
       "Trashed",
       {"the photo reached the trash before the run stopped, and the run did not record it"}},
      {"after_trash_rename",
       Then::EmptyTrash,
       nullptr,
       "Skipped",
       {moved, "its own name was given back", "in the library again, not in the trash"}},
      {"after_trash_rename",
       Then::EmptyTrashAndTakeName,
       nullptr,
       "Skipped",
       {moved, "(recovered).jpg beside it", "in the library again, not in the trash"}},
      {"after_trash_rename",
       Then::EmptyTrashAndTakeName,
       "after_recovered_name",
       "Skipped",
       {moved, "(recovered).jpg that an earlier recovery pass gave it",
        "in the library again, not in the trash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) +
                 (c.then == Then::PutBack   ? ", put back"
                  : c.then == Then::Nothing ? ""
                                            : ", trash emptied") +
                 (c.then == Then::EmptyTrashAndTakeName ? ", name taken" : "") +
                 (c.recovery ? std::string(", pass killed at ") + c.recovery : ""));
    Scratch scratch;
    Library l(scratch / "vol", scratch / "vol");
    ASSERT_EQ(l.kill_run_at(c.point), "");
    if (c.then == Then::PutBack) {
      ASSERT_EQ(l.put_back(), "");
    }
    if (c.then == Then::EmptyTrash || c.then == Then::EmptyTrashAndTakeName) l.empty_trash();
    if (c.then == Then::EmptyTrashAndTakeName) write_file(l.r1, "another photo");
    if (c.recovery != nullptr) {
      ASSERT_EQ(l.kill_recovery_at(c.recovery), "");
    }

    const Json report = l.report();
    const Json row = row_of(report, "items", l.r1);
    ASSERT_FALSE(row.is_null()) << report.dump();
    EXPECT_EQ(text(row, "was"), "Trashing");
    EXPECT_EQ(text(row, "now"), c.now);
    const std::string detail = text(row, "detail");
    for (const std::string& part : c.says) {
      EXPECT_NE(detail.find(part), std::string::npos) << detail;
    }
    // The journal's state said the call was in flight; the disk says how far it got.
    if (std::string(c.now) == "Trashed") {
      EXPECT_EQ(detail.find("during the trash call"), std::string::npos) << detail;
      const Json in_trash = row_of(report, "in_trash", l.r1);
      EXPECT_EQ(text(in_trash, "detail"), detail) << report.dump();
    }
    // Neither a photo at its name nor one given a name again is said never to have moved: the
    // disk does not show that.
    for (const char* unsaid : {"nothing was moved", "before the photo was moved", "untouched"})
      EXPECT_EQ(detail.find(unsaid), std::string::npos) << detail;
  }
}

// On ext4 a freed inode number goes to the next file made. Once the trash is emptied, a new file
// given the photo's inode, with its size and modification time, is put in the trash: it is not
// the photo, whether the run stopped while the photo's call was in flight or once it was recorded.
TEST(RecoveryKillTest, AFileGivenThePhotosFreedInodeIsNotThePhoto) {
  if (!quendry::testing::dev_tool_present()) FAIL() << quendry::testing::kDevToolMissing;
  if (auto why = quendry::testing::LoopImage::why_not("ext4"); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* point;
    const char* list;  // where the report must name r1 instead of in_trash
  };
  for (const Case& c : {Case{"after_os_trash_before_record", "unresolved"},
                        Case{"after_trashed_recorded", "left_trash"}}) {
    SCOPED_TRACE(c.point);
    Scratch scratch;
    EXPECT_CHILD_OK(quendry::testing::in_child([&]() -> std::string {
      if (auto why = quendry::testing::private_mounts(); !why.empty()) return why;
      auto image = quendry::testing::LoopImage::small_ext4(scratch / "disk.img");
      if (!image) return "mkfs failed";
      const std::string vol = scratch / "vol";
      auto device = image->mount_at(vol);
      if (!device) return "mount failed";
      // The home folder is on another volume: the run uses the volume's own trash.
      Library l(vol, scratch / "home");
      if (std::string killed = l.kill_run_at(c.point); !killed.empty()) return killed;
      if (l.names_of_photo() != std::vector<std::string>{l.trash() + "/files/r1.jpg"})
        return "the photo is not in the volume's trash";
      l.empty_trash();

      // New files in the photo's folder until one has its inode number: each takes the lowest
      // number free in the folder's group, and those before it are kept so that it moves on.
      std::string taker;
      for (int i = 0; i < 64 && taker.empty(); ++i) {
        const std::string made = l.lib + "/new-" + std::to_string(i) + ".jpg";
        write_file(made, "other one");
        if (quendry::testing::inode_of(made) == l.ino) taker = made;
      }
      if (taker.empty()) return "no new file was given the photo's inode";
      const struct timespec times[2] = {l.reviewed.st_atim, l.reviewed.st_mtim};
      if (::utimensat(AT_FDCWD, taker.c_str(), times, 0) != 0) return "utimensat failed";
      fs::rename(taker, l.trash() + "/files/r1.jpg");
      write_file(l.trash() + "/info/r1.jpg.trashinfo",
                 "[Trash Info]\nPath=lib/r1.jpg\nDeletionDate=2024-01-01T00:00:00\n");

      const Json report = l.report();
      std::string out;
      if (!row_of(report, "in_trash", l.r1).is_null()) out += "r1 is in in_trash; ";
      if (row_of(report, c.list, l.r1).is_null())
        out += std::string("r1 is not in ") + c.list + "; ";
      if (read_file(l.trash() + "/files/r1.jpg") != "other one") out += "the new file changed; ";
      return out.empty() ? "ok" : out + report.dump();
    }));
  }
}

}  // namespace
}  // namespace quendry::commands
