// The asynchronous commands through `quendry-dev cmd` on generated photo libraries: promotion,
// the copy and the removal run with their gates, a run lease held by another process, a library
// moved or replaced after confirming, the demo library, and the recovery gate of a new scan.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/commands/tests/cmd_tool_fixture.h"
#include "app/commands/tests/tool_session.h"
#include "engine/mutate/verify/sha256_file.h"
#include "engine/platform/file_id.h"
#include "engine/platform/json_text.h"
#include "engine/platform/testing/dev_tool.h"

namespace quendry::commands {
namespace {

namespace fs = std::filesystem;
using testing::ToolSession;

// An input line that asks the tool to wait for the reply of command `name` before going on.
std::string wait_reply(const std::string& name) {
  return R"({"wait":"reply","cmd":")" + name + "\"}\n";
}
// Waits for whichever final scan event comes first, the complete or the failed one.
std::string wait_scan_end() {
  return R"({"wait":"event","name":["scan-complete","scan-failed"]})"
         "\n";
}
std::string root_args(const std::string& root) {
  return json_dump(Json{{"root", root}});
}
std::string digest_args(const std::string& digest) {
  return json_dump(Json{{"planDigest", digest}});
}
// The JSON after "<prefix>" on a line that begins with it; null when the line does not.
Json payload(const std::string& line, const std::string& prefix) {
  // rfind at position 0 only tests the prefix at the line's start; parsing with exceptions off
  // turns bad JSON into a discarded value, not a throw.
  if (line.rfind(prefix, 0) != 0) return Json();
  return Json::parse(line.substr(prefix.size()), nullptr, false);
}

// A member of a reply record, null when absent.
Json field(const Json& record, const char* key) {
  // Also null when the record is not an object, so lookups on a failed payload do not throw.
  return record.is_object() && record.contains(key) ? record.at(key) : Json();
}
std::string digest_of(const Json& preview) {
  const Json digest = field(preview, "digest");
  // Empty when the preview holds no string digest.
  return digest.is_string() ? *digest.get_ptr<const std::string*>() : std::string();
}

std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  // An error ends the walk quietly with what was found so far, and a missing folder gives an empty
  // list, which the tests use to check that a folder is empty or gone.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().string());
  return out;
}

// Sessions of the dev tool with helpers to scan, confirm and wait for the reply of an asynchronous
// command.
class AsyncCmdTest : public CmdToolTest {
 protected:
  // A session with `root` selected and scanned.
  std::unique_ptr<ToolSession> scanned(const std::string& root) {
    auto s = std::make_unique<ToolSession>(
        std::vector<std::string>{"cmd", "--settings", settings()}, env());
    s->send(cmd("select_library", root_args(root)) + cmd("start_scan") + wait_scan_end());
    std::string end;
    // Progress events are passed over; the first other scan event must be scan-complete, else the
    // session is of no use to the test.
    do end = s->next_starting("EVENT scan-");
    while (end.rfind("EVENT scan-progress ", 0) == 0);
    EXPECT_EQ(end.rfind("EVENT scan-complete ", 0), 0u) << s->out() << s->err();
    return s;
  }
  // Promotes, previews the executable subset and confirms it; answers the digest.
  std::string confirmed(ToolSession& s, bool promote = true) {
    // With promote false, a second confirmation in the same session skips promotion, whose marks
    // are already in place.
    if (promote) {
      s.send(cmd("promote_all") + wait_reply("promote_all"));
      EXPECT_EQ(s.next_starting("OK promote_all ").empty(), false);
    }
    s.send(cmd("plan_preview_subset"));
    const Json preview =
        payload(s.next_starting("OK plan_preview_subset "), "OK plan_preview_subset ");
    const std::string digest = digest_of(preview);
    s.send(cmd("confirm_plan", digest_args(digest)));
    EXPECT_EQ(s.next_starting("OK confirm_plan ").empty(), false) << s.out();
    return digest;
  }
  // Reads output lines until this command's OK, ERR or ERRTEXT reply, passing over events and
  // other commands' replies; an empty line also ends the loop.
  std::string call_async(ToolSession& s, const std::string& name, const std::string& args) {
    s.send(cmd(name, args) + wait_reply(name));
    for (;;) {
      std::string line = s.next_starting("");
      if (line.empty() || line.rfind("OK " + name + " ", 0) == 0 ||
          line.rfind("ERR " + name + " ", 0) == 0 || line.rfind("ERRTEXT " + name + " ", 0) == 0)
        return line;
    }
  }
};

TEST_F(AsyncCmdTest, PromoteCopyAndExecuteARealLibrary) {
  const std::string root = library("lib");
  // Groups of 2, 3 and 2 photos: 7 members, and keeping one per group plans 7 - 3 = 4 removals.
  make_library(root, {2, 3, 2}, 0);
  auto s = scanned(root);
  EXPECT_EQ(
      call_async(*s, "promote_all", "{}"),
      R"(OK promote_all {"groups_promoted":3,"groups_verified":3,"members_verified":7,"members_unverified":0,"groups_promoted_before":0,"members_unreadable":0,"members_unreadable_before":0,"groups_dismissed":0})");
  // A second press promotes nothing and counts all three groups as promoted before.
  EXPECT_EQ(
      call_async(*s, "promote_all", "{}"),
      R"(OK promote_all {"groups_promoted":0,"groups_verified":0,"members_verified":0,"members_unverified":0,"groups_promoted_before":3,"members_unreadable":0,"members_unreadable_before":0,"groups_dismissed":0})");

  s->send(cmd("plan_preview_subset"));
  const Json preview =
      payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset ");
  ASSERT_TRUE(preview.is_object()) << s->out();
  EXPECT_EQ(preview["total_removals"], 4);
  std::set<std::string> decisions;
  for (const Json& g : preview["groups"])
    for (const Json& r : g["removals"]) decisions.insert(r["decision"].get<std::string>());
  // Only promotion marked removals, so every decision is "auto".
  EXPECT_EQ(decisions, (std::set<std::string>{"auto"}));
  const std::string digest = preview["digest"];
  s->send(cmd("confirm_plan", digest_args(digest)));
  ASSERT_FALSE(s->next_starting("OK confirm_plan ").empty()) << s->out();

  // Copies leave the plan pending; the destination comes back as sent.
  std::set<std::string> photo_bytes;
  // The photos' bytes before anything moves, to check each copy against.
  for (const std::string& f : files_below(root)) photo_bytes.insert(quendry::testing::read_file(f));
  const std::string out = home_ / "out";
  fs::create_directories(out);
  // Two copies into one folder each copy all 4 removals, giving 8 files, so a repeat neither skips
  // nor overwrites the first copy's files.
  for (int k = 0; k < 2; ++k) {
    const Json copy =
        payload(call_async(*s, "copy_plan_to_folder",
                           json_dump(Json{{"planDigest", digest}, {"destination", out + "/"}})),
                "OK copy_plan_to_folder ");
    ASSERT_TRUE(copy.is_object()) << s->out();
    EXPECT_EQ(copy["destination"], out + "/");
    EXPECT_EQ(copy["copied"], 4);
    EXPECT_EQ(copy["skipped"], 0);
    EXPECT_EQ(copy["failed"], 0);
  }
  const auto copies = files_below(out);
  EXPECT_EQ(copies.size(), 8u);
  for (const std::string& f : copies)
    EXPECT_EQ(photo_bytes.count(quendry::testing::read_file(f)), 1u) << f;

  // A destination inside the library is refused, and the message names the library folder.
  const std::string inside =
      call_async(*s, "copy_plan_to_folder",
                 json_dump(Json{{"planDigest", digest}, {"destination", root + "/g0"}}));
  EXPECT_EQ(inside.rfind(R"(ERR copy_plan_to_folder {"kind":"PlanRefused","message":")", 0), 0u)
      << inside;
  EXPECT_NE(inside.find(root), std::string::npos) << inside;

  // The run trashes the 4 planned removals and answers one item for each.
  const Json run = payload(call_async(*s, "execute_plan", digest_args(digest)), "OK execute_plan ");
  ASSERT_TRUE(run.is_object()) << s->out() << s->err();
  EXPECT_EQ(run["trashed"], 4);
  EXPECT_EQ(run["skipped"], 0);
  EXPECT_EQ(run["failed"], 0);
  EXPECT_EQ(run["cancelled"], false);
  EXPECT_EQ(run["items"].size(), 4u);
  // Each removal is in the trash with its info file; one survivor stays in each group.
  const std::string trash = home_ / "data/Trash";
  EXPECT_EQ(files_below(trash + "/files").size(), 4u);
  EXPECT_EQ(files_below(trash + "/info").size(), 4u);
  for (const char* group : {"g0", "g1", "g2"})
    EXPECT_EQ(files_below(root + "/" + group).size(), 1u) << group;

  // A finished run leaves no plan pending, so the same digest is refused.
  EXPECT_EQ(
      call_async(*s, "execute_plan", digest_args(digest)),
      R"(ERR execute_plan {"kind":"PlanRefused","message":"no plan is pending; preview and confirm first"})");
  EXPECT_EQ(s->finish(), 0) << s->err();
}

// Each removal of a plan preview's reply by its path: its decision and its group's tier.
std::map<std::string, std::pair<std::string, std::string>> removals_of(const Json& preview) {
  // A later removal of the same path overwrites an earlier one; a preview that is no object gives
  // an empty map.
  std::map<std::string, std::pair<std::string, std::string>> out;
  if (!preview.is_object()) return out;
  for (const Json& g : preview["groups"])
    for (const Json& r : g["removals"])
      out[r["path"].get<std::string>()] = {r["decision"].get<std::string>(),
                                           g["tier"].get<std::string>()};
  return out;
}

// Originals with a byte copy in backup/ and a half-size copy in small/, and one with a byte copy
// only. "Verify all identical" pre-marks only the group whose copies are all byte-identical,
// "auto"; a keep rule then marks every group, and each of its removals is the person's decision:
// "human", in groups not all identical too, and the run moves them all, half-size copies included.
TEST_F(AsyncCmdTest, ARulesRemovalsAreThePersonsAndTheRunMovesThemAll) {
  const std::string root = library("lib");
  for (const char* name : {"sea", "dune"}) {
    // The seed differs by name, so sea and dune are different pictures.
    const auto image = fixtures::smooth_image(64, 48, static_cast<uint32_t>(name[0]) * 7919u);
    const auto bytes = fixtures::encode_jpeg(image, 90);
    fixtures::write_file(root + "/photos/" + name + ".jpg", bytes);
    fixtures::write_file(root + "/backup/" + name + ".jpg", bytes);
    fixtures::write_file(root + "/small/" + name + ".jpg",
                         fixtures::encode_jpeg(fixtures::resize(image, 32, 24), 90));
  }
  // pier has only the byte copy, so its group is two identical files.
  const auto pair = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 4242), 90);
  fixtures::write_file(root + "/photos/pier.jpg", pair);
  fixtures::write_file(root + "/backup/pier.jpg", pair);
  auto s = scanned(root);
  ASSERT_EQ(call_async(*s, "promote_all", "{}").rfind("OK promote_all ", 0), 0u) << s->out();

  s->send(cmd("plan_preview_subset"));
  const auto pre_marks =
      removals_of(payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset "));
  // Only pier's group is all byte-identical, so promotion pre-marks just its one removal.
  ASSERT_EQ(pre_marks.size(), 1u) << s->out();
  EXPECT_EQ(pre_marks.begin()->second, (std::pair<std::string, std::string>{"auto", "verified"}));

  s->send(cmd("apply_bulk_rule", R"({"rule":{"keep":["Largest"],"scope":"All","dry_run":false}})"));
  ASSERT_FALSE(s->next_starting("OK apply_bulk_rule ").empty()) << s->out();
  s->send(cmd("plan_preview_subset"));
  const Json preview =
      payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset ");
  const auto chosen = removals_of(preview);
  // sea and dune each have three members and lose two, pier loses one: 2 + 2 + 1 = 5.
  ASSERT_EQ(chosen.size(), 5u) << s->out();
  std::map<std::string, int> tiers;
  for (const auto& [path, decision] : chosen) {
    EXPECT_EQ(decision.first, "human") << path;
    tiers[decision.second] += 1;
  }
  EXPECT_EQ(tiers, (std::map<std::string, int>{{"similar", 4}, {"verified", 1}}));
  for (const char* name : {"sea", "dune"})
    EXPECT_EQ(chosen.count(root + "/small/" + name + ".jpg"), 1u) << name;

  const std::string digest = digest_of(preview);
  s->send(cmd("confirm_plan", digest_args(digest)));
  ASSERT_FALSE(s->next_starting("OK confirm_plan ").empty()) << s->out();
  const Json run = payload(call_async(*s, "execute_plan", digest_args(digest)), "OK execute_plan ");
  ASSERT_TRUE(run.is_object()) << s->out() << s->err();
  EXPECT_EQ(run["trashed"], 5);
  EXPECT_EQ(run["skipped"], 0);
  EXPECT_EQ(run["failed"], 0);
  // What stays is one full-size photo of each original.
  EXPECT_TRUE(files_below(root + "/small").empty());
  // Three files remain: the full-size photo of each of sea, dune and pier.
  EXPECT_EQ(files_below(root).size(), 3u);
  for (const auto& [path, decision] : chosen) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_EQ(files_below(home_ / "data/Trash/files").size(), 5u);
  EXPECT_EQ(s->finish(), 0) << s->err();
}

// A photo of a confirmed plan moved to another folder by hand before Execute: the run is refused
// with what happened, and nothing moves. The plan built again leaves that photo's group out, and
// runs.
TEST_F(AsyncCmdTest, APlannedPhotoMovedAwayBeforeTheRunIsNoLongerThere) {
  const std::string root = library("lib");
  make_library(root, {2, 3, 2}, 0);
  auto s = scanned(root);
  ASSERT_EQ(call_async(*s, "promote_all", "{}").rfind("OK promote_all ", 0), 0u) << s->out();
  s->send(cmd("plan_preview_subset"));
  const Json preview =
      payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset ");
  ASSERT_TRUE(preview.is_object()) << s->out();
  ASSERT_EQ(preview["total_removals"], 4);
  const std::string digest = digest_of(preview);
  s->send(cmd("confirm_plan", digest_args(digest)));
  ASSERT_FALSE(s->next_starting("OK confirm_plan ").empty()) << s->out();

  // The first group's first planned removal is moved out of the library by hand.
  const Json& group = preview["groups"][0];
  const std::string moved = group["removals"][0]["path"];
  const std::string elsewhere = home_ / "elsewhere.jpg";
  ASSERT_EQ(::rename(moved.c_str(), elsewhere.c_str()), 0);
  EXPECT_EQ(call_async(*s, "execute_plan", digest_args(digest)),
            R"(ERR execute_plan {"kind":"PlanRefused","message":")" + moved +
                " is no longer there — it was moved or removed after the plan was built; build "
                "the plan again — nothing was touched\"}");
  // 7 photos less the one moved: 6 are left, none trashed.
  EXPECT_EQ(files_below(root).size(), 6u);
  EXPECT_FALSE(fs::exists(home_ / "data/Trash"));

  s->send(cmd("plan_preview_subset"));
  const Json again =
      payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset ");
  ASSERT_TRUE(again.is_object()) << s->out();
  // The group of the moved photo drops out whole, so its count of removals comes off the 4.
  const std::size_t left_out = group["removals"].size();
  EXPECT_EQ(again["total_removals"], 4 - left_out);
  // The moved photo counts once as a member that could not be verified.
  EXPECT_EQ(again["skipped"]["per_reason"]["member_unverifiable"], 1);
  const std::string second = digest_of(again);
  s->send(cmd("confirm_plan", digest_args(second)));
  ASSERT_FALSE(s->next_starting("OK confirm_plan ").empty()) << s->out();
  const Json run = payload(call_async(*s, "execute_plan", digest_args(second)), "OK execute_plan ");
  ASSERT_TRUE(run.is_object()) << s->out() << s->err();
  EXPECT_EQ(run["trashed"], 4 - left_out);
  EXPECT_EQ(run["skipped"], 0);
  EXPECT_EQ(run["failed"], 0);
  // The run leaves the photo moved by hand where it is.
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_EQ(s->finish(), 0) << s->err();
}

// A photo of an identical group that its user may not read when "Verify all identical" checks it:
// once its permissions are mended, a second press names the file that could not be read (a scan
// checks it again) rather than answering that every group was checked already.
TEST_F(AsyncCmdTest, ASecondPressCountsTheFilesThatCouldNotBeRead) {
  const std::string root = library("lib");
  make_library(root, {2, 2}, 0);
  const std::string locked = root + "/g0/0.jpg";
  // The tool runs as a user for whom permissions hold; the photo is that user's to lock.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(locked.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);  // the tool's settings are made there
  const std::string out = quendry::testing::in_child_as_nobody([&] {
    auto s = scanned(root);
    // Mode 0 is set only after the scan has read the photo, so promotion is the first to meet the
    // locked file.
    if (::chmod(locked.c_str(), 0) != 0) return std::string("chmod failed");
    std::string replies = call_async(*s, "promote_all", "{}") + "\n";
    ::chmod(locked.c_str(), 0644);
    replies += call_async(*s, "promote_all", "{}") + "\n";
    return replies + (s->finish() == 0 ? "" : s->err());
  });
  // A child that could not run as the other user answers SKIP instead of replies.
  if (out.rfind("SKIP", 0) == 0) GTEST_SKIP() << out;
  // The first press verifies one group of 2 and leaves the locked photo's group unverified with 1
  // unreadable member; the second promotes nothing and reports that member as unreadable before.
  EXPECT_EQ(
      out,
      R"(OK promote_all {"groups_promoted":2,"groups_verified":1,"members_verified":2,"members_unverified":2,"groups_promoted_before":0,"members_unreadable":1,"members_unreadable_before":0,"groups_dismissed":0})"
      "\n"
      R"(OK promote_all {"groups_promoted":0,"groups_verified":0,"members_verified":0,"members_unverified":0,"groups_promoted_before":2,"members_unreadable":0,"members_unreadable_before":1,"groups_dismissed":0})"
      "\n");
}

TEST_F(AsyncCmdTest, TheGatesAnswerThroughTheCommands) {
  const std::string root = library("lib");
  make_library(root, {2, 3, 2}, 0);
  auto s = scanned(root);
  ASSERT_FALSE(call_async(*s, "promote_all", "{}").empty());
  s->send(cmd("plan_preview_subset"));
  const std::string digest =
      digest_of(payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset "));
  // 64 zeros: shaped like a digest, matching no plan.
  const std::string zeros(64, '0');
  const std::string out = home_ / "out";
  fs::create_directories(out);
  auto copy_args = [&](const std::string& d) {
    return json_dump(Json{{"planDigest", d}, {"destination", out}});
  };
  auto refused = [](const std::string& name, const std::string& message) {
    return "ERR " + name + R"( {"kind":"PlanRefused","message":")" + message + "\"}";
  };
  // Synchronous commands need no wait line; only OK and ERR end the loop here.
  auto sync = [&](const std::string& name, const std::string& args) {
    s->send(cmd(name, args));
    for (;;) {
      std::string line = s->next_starting("");
      if (line.empty() || line.rfind("OK " + name + " ", 0) == 0 ||
          line.rfind("ERR " + name + " ", 0) == 0)
        return line;
    }
  };
  // Before confirming, the run and the copy are both refused.
  EXPECT_EQ(call_async(*s, "execute_plan", digest_args(digest)),
            refused("execute_plan", "the pending plan was never confirmed"));
  EXPECT_EQ(call_async(*s, "copy_plan_to_folder", copy_args(digest)),
            refused("copy_plan_to_folder", "the pending plan was never confirmed"));
  EXPECT_EQ(
      sync("confirm_plan", digest_args(zeros)),
      refused("confirm_plan", "digest mismatch: the plan being confirmed is not the stored plan"));
  EXPECT_EQ(sync("confirm_plan", digest_args(digest)).rfind("OK confirm_plan ", 0), 0u);
  EXPECT_EQ(call_async(*s, "execute_plan", digest_args(zeros)),
            refused("execute_plan",
                    "digest mismatch: refusing to execute a plan that is not the one confirmed"));
  EXPECT_EQ(call_async(*s, "copy_plan_to_folder", copy_args(zeros)),
            refused("copy_plan_to_folder",
                    "digest mismatch: refusing to copy a plan that is not the one confirmed"));
  // A mark changed after confirming discards the plan; nothing is moved.
  EXPECT_EQ(sync("set_member_mark", R"({"groupId":0,"itemId":1,"mark":null})").rfind("OK ", 0), 0u);
  EXPECT_EQ(call_async(*s, "execute_plan", digest_args(digest)),
            refused("execute_plan",
                    "review changed after confirmation; the plan was discarded — "
                    "preview again"));
  // All 7 photos remain, and nothing was copied.
  EXPECT_EQ(files_below(root).size(), 7u);
  EXPECT_TRUE(files_below(out).empty());
  // A mark changed between the preview and its confirmation.
  s->send(cmd("plan_preview_subset"));
  const std::string second =
      digest_of(payload(s->next_starting("OK plan_preview_subset "), "OK plan_preview_subset "));
  EXPECT_EQ(sync("set_member_mark", R"({"groupId":1,"itemId":3,"mark":null})").rfind("OK ", 0), 0u);
  EXPECT_EQ(sync("confirm_plan", digest_args(second)),
            refused("confirm_plan",
                    "review changed after the preview was displayed; request a new preview"));
  // The refused confirmation also dropped the preview, so a retry finds none.
  EXPECT_EQ(sync("confirm_plan", digest_args(second)),
            refused("confirm_plan", "no plan preview exists to confirm"));
  EXPECT_EQ(s->finish(), 0);
}

TEST_F(AsyncCmdTest, ASynchronousCommandAnswersWhilePromotionReadsLargeCopies) {
  const std::string root = library("lib");
  auto bytes = fixtures::encode_jpeg(fixtures::smooth_image(64, 48, 3), 90);
  // 48u << 20 adds 48 MiB to each copy, so promotion reads for long enough that app_version can be
  // answered meanwhile.
  bytes.resize(bytes.size() + (48u << 20), 0x5a);  // after the image's end: read, not decoded
  for (const char* name : {"/a.jpg", "/b.jpg"}) fixtures::write_file(root + name, bytes);
  auto s = scanned(root);
  s->send(cmd("promote_all") + cmd("app_version") + wait_reply("promote_all"));
  // app_version's reply must come first, before promotion's.
  const std::string first = s->next_starting("OK ");
  EXPECT_EQ(first.rfind("OK app_version ", 0), 0u) << s->out();
  EXPECT_EQ(
      s->next_starting("OK promote_all "),
      R"(OK promote_all {"groups_promoted":1,"groups_verified":1,"members_verified":2,"members_unverified":0,"groups_promoted_before":0,"members_unreadable":0,"members_unreadable_before":0,"groups_dismissed":0})");
  EXPECT_EQ(s->finish(), 0);
}

TEST_F(AsyncCmdTest, ARunLeaseHeldElsewhere) {
  const std::string root = library("lib");
  make_library(root, {2, 3, 2}, 0);
  auto s = scanned(root);
  const std::string digest = confirmed(*s);
  // A second tool process takes the library's run lease and reports it held.
  ToolSession holder({"lease-hold", root}, env());
  ASSERT_NE(holder.next_starting("{").find("\"held\":true"), std::string::npos) << holder.err();
  const std::string out = home_ / "out";
  fs::create_directories(out);
  const Json copy =
      payload(call_async(*s, "copy_plan_to_folder",
                         json_dump(Json{{"planDigest", digest}, {"destination", out}})),
              "OK copy_plan_to_folder ");
  // The copy still runs, unjournaled, and copies all 4 files.
  EXPECT_EQ(field(copy, "copied"), 4) << s->out();
  const std::string exec = call_async(*s, "execute_plan", digest_args(digest));
  // The removal fails, and that ends the pending plan as well.
  EXPECT_EQ(exec.rfind(R"(ERR execute_plan {"kind":"ExecutionFailed","message":")", 0), 0u) << exec;
  EXPECT_EQ(
      call_async(*s, "execute_plan", digest_args(digest)),
      R"(ERR execute_plan {"kind":"PlanRefused","message":"no plan is pending; preview and confirm first"})");
  EXPECT_EQ(s->finish(), 0);
  // The copy's diagnostic: one whole line, the lease's refusal inside it.
  const std::string& err = s->err();
  const auto at = err.find("[copy] run lease unavailable (");
  ASSERT_NE(at, std::string::npos) << err;
  const auto end = err.find('\n', at);
  ASSERT_NE(end, std::string::npos);
  // The slice below drops the 30 characters of "[copy] run lease unavailable (" and the 22 of ");
  // copying unjournaled", keeping only the lease's text.
  const std::string line = err.substr(at, end - at);
  EXPECT_EQ(line.substr(line.size() - std::string("); copying unjournaled").size()),
            "); copying unjournaled");
  // The removal refused with the lease's own text.
  const std::string lease_text = line.substr(30, line.size() - 30 - 22);
  EXPECT_NE(exec.find(lease_text), std::string::npos) << exec << "\n" << lease_text;
  // Each group keeps at least two photos: nothing was trashed.
  for (const char* group : {"g0", "g1", "g2"})
    EXPECT_GE(files_below(root + "/" + group).size(), 2u) << group;
  holder.finish();
}

TEST_F(AsyncCmdTest, ALibraryMovedOrReplacedAfterConfirmingIsNotTouched) {
  const std::string root = library("lib");
  make_library(root, {2, 3, 2}, 0);
  auto s = scanned(root);
  std::string digest = confirmed(*s);
  // With the folder renamed away, its path no longer resolves when the run starts.
  fs::rename(root, root + "-moved");
  EXPECT_EQ(
      call_async(*s, "execute_plan", digest_args(digest)),
      R"(ERR execute_plan {"kind":"PlanRefused","message":"the library folder )" + root +
          R"( cannot be resolved (No such file or directory (os error 2)); nothing was touched"})");
  EXPECT_EQ(
      call_async(*s, "execute_plan", digest_args(digest)),
      R"(ERR execute_plan {"kind":"PlanRefused","message":"no plan is pending; preview and confirm first"})");

  // Moved back, the same review can be confirmed again without promoting, as its marks remain.
  fs::rename(root + "-moved", root);
  digest = confirmed(*s, false);
  fs::rename(root, root + "-moved");
  const std::string other = library("other");
  fs::create_directories(other);
  // A symlink at the old path to another folder: the path resolves, but not to the folder that was
  // reviewed.
  fs::create_directory_symlink(other, root);
  EXPECT_EQ(call_async(*s, "execute_plan", digest_args(digest)),
            R"(ERR execute_plan {"kind":"PlanRefused","message":"the library folder )" + root +
                " now resolves to " + other + ", not " + root +
                R"( as it did when you reviewed it — nothing was touched; rescan the library"})");
  EXPECT_EQ(s->finish(), 0);
  // All 7 photos are still in the moved library.
  EXPECT_EQ(files_below(root + "-moved").size(), 7u);
}

TEST_F(AsyncCmdTest, TheDemoLibraryRefusesEachInItsOwnWords) {
  const CmdRun r =
      run(cmd("select_library", R"({"root":"mock://Photos"})") +
          cmd("execute_plan", R"({"planDigest":"x"})") + wait_reply("execute_plan") +
          cmd("start_scan") + wait_scan_end() + cmd("execute_plan", R"({"planDigest":"x"})") +
          wait_reply("execute_plan") +
          cmd("copy_plan_to_folder", R"({"planDigest":"x","destination":"/tmp"})") +
          wait_reply("copy_plan_to_folder") + cmd("promote_all") + wait_reply("promote_all"));
  // The four refusals, in the order they were sent.
  const auto lines = starting(r.lines(), "ERR ");
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          R"(ERR execute_plan {"kind":"NoActiveReview","message":"no review model: run a scan first"})",
          R"(ERR execute_plan {"kind":"PlanRefused","message":"demo mode cannot execute"})",
          R"(ERR copy_plan_to_folder {"kind":"PlanRefused","message":"demo mode cannot copy"})",
          R"(ERR promote_all {"command":"promote_all","kind":"NotImplemented","message":"demo mode: the demo library pre-grades contract tiers; promotion requires a real (non-mock://) library scan"})"}))
      << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

// The record of a file as it is now, as a review takes it, for a plan given to the run tool.
Json reviewed_json(const std::string& path) {
  // lstat describes a link itself, not its target; content_hash is empty when hashing fails.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return Json{{"path", path},
              {"file_id", file_id_text(st, path)},
              {"content_hash", mutate::sha256_file(path).value_or("")},
              {"size_bytes", static_cast<uint64_t>(st.st_size)},
              {"mtime_ns", static_cast<uint64_t>(mtime_ns_of(st))},
              {"decided_by_human", true}};
}

TEST_F(AsyncCmdTest, ARunLeftIndeterminateStopsTheNextScan) {
  const std::string root = library("lib");
  make_library(root, {2, 3, 2}, 0);
  // A one-group plan for the run tool: keep g0/0.jpg, remove g0/1.jpg.
  const Json plan{{"run_id", "run-crash"},
                  {"groups",
                   {{{"group_id", "g1"},
                     {"tier", "verified"},
                     {"survivor", reviewed_json(root + "/g0/0.jpg")},
                     {"survivor_reason", "oldest"},
                     {"removals", {reviewed_json(root + "/g0/1.jpg")}}}}}};
  // The run tool is made to crash at its after_trashing_state point, leaving a run whose outcome
  // is not known.
  const auto crashed = quendry::testing::run_dev(
      {"run-plan", root, "--crash-at", "after_trashing_state"}, env(), json_dump(plan));
  ASSERT_NE(crashed.exit_code, 0);
  // The disk no longer shows where the photo went: another file has its name, and it is not in
  // the trash.
  const std::string photo = root + "/g0/1.jpg";
  ASSERT_EQ(::unlink(photo.c_str()), 0);
  fixtures::write_file(photo, std::vector<uint8_t>{'n', 'e', 'w'});
  // Every later start names the path it refuses for, not only the first.
  for (int start = 0; start < 2; ++start) {
    // Each pass is a separate tool run, so the refusal comes from what the crashed run left on
    // disk, not from session state.
    const CmdRun r = run(cmd("select_library", root_args(root)) + cmd("start_scan"));
    const auto refused = starting(r.lines(), "ERR start_scan ");
    ASSERT_EQ(refused.size(), 1u) << r.out << r.err;
    EXPECT_EQ(
        refused[0].rfind(R"(ERR start_scan {"indeterminate":1,"kind":"RecoveryRequired",)", 0), 0u)
        << refused[0];
    EXPECT_NE(refused[0].find("reached the Trash: " + photo + ". Look for them"), std::string::npos)
        << refused[0];
    EXPECT_NE(refused[0].find(R"("paths":[")" + photo + R"("]})"), std::string::npos) << refused[0];
    // A refused start sends no events at all.
    EXPECT_TRUE(starting(r.lines(), "EVENT ").empty()) << r.out;
  }
}

}  // namespace
}  // namespace quendry::commands
