// Threads on one engine and one pending-plan slot: promotions reading files, hand marks,
// previews of both scopes, confirmations and the execute and copy gates, all at once. Run under
// ThreadSanitizer by `make test-tsan`; the checks here are the ones a race would break.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/backends/engine_build.h"
#include "app/backends/testing/synthetic_outcome.h"
#include "app/plan/pending_plan.h"
#include "app/plan/plan_digest.h"
#include "engine/platform/file_id.h"
#include "engine/platform/testing/scratch.h"

namespace quendry::plan {
namespace {

using quendry::testing::Scratch;
using quendry::testing::write_file;

// 12 groups of 3 members; six threads of 150 iterations give 900 operations in all.
constexpr size_t kGroups = 12;
constexpr size_t kPerGroup = 3;
constexpr int kIterations = 150;

// Shared by every thread, so each counter is atomic; the test asserts on wrong_plan_handed_out and
// previews.
struct Tally {
  std::atomic<uint64_t> previews{0};
  std::atomic<uint64_t> confirmed{0};
  std::atomic<uint64_t> taken{0};
  std::atomic<uint64_t> copied{0};
  std::atomic<uint64_t> wrong_plan_handed_out{0};
  std::atomic<uint64_t> digest_mismatch_in_preview{0};
};

class PlanStress : public ::testing::Test {
 protected:
  Scratch dir;
  std::string lib = dir / "lib";
  std::shared_ptr<backends::EngineBackend> engine;
  // One slot for all threads: previews write it while confirmations and the copy and execute gates
  // read it.
  PendingPlanSlot slot;
  Tally tally;

  void SetUp() override {
    pipeline::MatchOutcome outcome;
    outcome.scan_id = "scan";
    outcome.incarnation = "inc";
    outcome.pipeline_id = backends::testing::kTestPipeline;
    outcome.epoch = 2;
    for (size_t g = 0; g < kGroups; ++g) {
      pipeline::GroupRecord group;
      group.edges = backends::testing::chain_edges(kPerGroup);
      // Members of a group have identical bytes; the run of 'x' grows with g (200 for group 0, 211
      // for group 11), so groups differ in size and content.
      const std::string bytes = "photo " + std::to_string(g) + std::string(200 + g, 'x');
      for (size_t m = 0; m < kPerGroup; ++m) {
        const std::string path = lib + "/g" + std::to_string(g) + "_" + std::to_string(m) + ".jpg";
        write_file(path, bytes);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        pipeline::MemberRecord member;
        member.path = path;
        member.file_id = file_id_text(st, path);
        member.size_bytes = static_cast<uint64_t>(st.st_size);
        // Member m is recorded at 1600000000 + m seconds in nanoseconds, so member 0 is always the
        // oldest of its group.
        member.mtime_ns = (1'600'000'000 + int64_t(m)) * 1'000'000'000;
        group.members.push_back(std::move(member));
      }
      outcome.groups.push_back(std::move(group));
    }
    engine = backends::build_engine_backend(outcome, {});
    // Previews and gates below take lib as their root, so binding must succeed before any thread
    // starts.
    ASSERT_TRUE(backends::bind_library_root(*engine, lib).ok());
  }

  // A handed-out plan must be the one whose digest the caller named, never one a preview on
  // another thread put in the slot meanwhile.
  void check_handed_out(const CommandResult<PlanForRun>& plan, const std::string& digest,
                        std::atomic<uint64_t>& count) {
    // A refused gate counts nothing; only a plan actually handed out is checked against the digest
    // asked for.
    if (!plan.ok()) return;
    ++count;
    if (plan_digest(plan->groups) != digest) ++tally.wrong_plan_handed_out;
  }

  void churn(int thread) {
    // A fixed seed per thread (thread 2 gives 209461) makes each thread's choices repeatable,
    // while the interleaving between threads still varies.
    std::mt19937 rng(static_cast<uint32_t>(thread) * 104729u + 3u);
    // Returns a value in [0, n-1]; n must be at least 1.
    auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    std::string last_digest;
    for (int i = 0; i < kIterations; ++i) {
      const uint64_t group = pick(kGroups);
      // For group 4 this picks an index from 13 to 15.
      const uint64_t item = group * kPerGroup + 1 + pick(kPerGroup);
      // At any iteration i the six threads run six different cases, since (t + i) % 6 differs for
      // each t.
      switch ((thread + i) % 6) {
        case 0:
          // One promotion in four covers every group at once.
          if (pick(4) == 0) {
            (void)engine->promote_all();
          } else {
            (void)engine->promote_group(group);
          }
          break;
        case 1: {
          const std::optional<Mark> marks[] = {Mark::Keep, Mark::Remove, std::nullopt};
          (void)engine->set_member_mark(group, item, marks[pick(3)]);
          break;
        }
        case 2: {
          auto preview = pick(2) == 0 ? plan_preview_subset_build(slot, *engine, lib)
                                      : plan_preview_build(slot, *engine, lib);
          if (preview.ok()) {
            ++tally.previews;
            // Kept per thread; by the time cases 3 to 5 use it, another thread's preview may have
            // replaced the slot, which is the race check_handed_out looks for.
            last_digest = preview->digest;
          }
          break;
        }
        case 3:
          // Empty until this thread's first successful preview, so confirmations start only after
          // one.
          if (!last_digest.empty() && confirm_pending_plan(slot, *engine, last_digest).ok()) {
            ++tally.confirmed;
          }
          break;
        case 4:
          if (!last_digest.empty()) {
            check_handed_out(copy_plan_gate(slot, *engine, last_digest, lib), last_digest,
                             tally.copied);
          }
          break;
        case 5:
          // Execution is asked for only one time in three.
          if (!last_digest.empty() && pick(3) == 0) {
            check_handed_out(take_plan_for_execution(slot, *engine, last_digest, lib), last_digest,
                             tally.taken);
          }
          (void)engine->decision_summary();
          (void)engine->review_revision();
          break;
      }
    }
  }
};

TEST_F(PlanStress, PreviewsGatesMarksAndPromotionsOnSixThreads) {
  // Promoting before the threads start gives early previews groups to plan.
  ASSERT_TRUE(engine->promote_all().ok());  // some groups start planable
  std::vector<std::thread> threads;
  // t is captured by value so each thread keeps its own index.
  for (int t = 0; t < 6; ++t) threads.emplace_back([this, t] { churn(t); });
  for (auto& t : threads) t.join();

  EXPECT_EQ(tally.wrong_plan_handed_out.load(), 0u);
  EXPECT_GT(tally.previews.load(), 0u);
  // Whatever the slot holds at the end is internally consistent: its digest is its groups'.
  auto held = slot.lock();
  // Read under the slot's lock; an empty slot at the end is allowed, and only a held plan is
  // checked.
  if (held->has_value()) {
    EXPECT_EQ((*held)->digest, plan_digest((*held)->groups));
  }
}

}  // namespace
}  // namespace quendry::plan
