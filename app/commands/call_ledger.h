// The asynchronous calls of this process: each one's command and arguments and, once it has
// ended, its answer, kept until the page that received the answer says so (drop_outcome). A page
// whose process died before its answer arrived leaves the answer here, for the page loaded in
// its place to take (call_outcome).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/responder.h"
#include "app/records/plan_records.h"
#include "engine/platform/json_text.h"

namespace quendry::commands {

struct CallRecord {
  std::uint64_t call_id = 0;
  std::string command;
  OrderedJson args;  // the argument object as the call sent it, {} when it sent none that reads
  std::uint64_t library_generation = 0;
  std::optional<PlanPreview> plan;  // execute and copy: the pending plan their digest named
  bool running = true;              // no answer yet
};

class CallLedger {
 public:
  // At most `kept_answers` ended calls are kept; beyond that the oldest is forgotten, so that
  // answers nobody takes (a tool without a page) never pile up.
  explicit CallLedger(std::size_t kept_answers = 16) : kept_answers_(kept_answers) {}
  CallLedger(const CallLedger&) = delete;
  CallLedger& operator=(const CallLedger&) = delete;

  // A new call, under way; answers its id (from 1).
  std::uint64_t open(std::string command, OrderedJson args, std::uint64_t generation,
                     std::optional<PlanPreview> plan);
  // The call has ended with `answer`: it is kept, and every waiter is answered with it (call id
  // set). Waiters are answered after the ledger's lock is released. Answers the answer as kept,
  // for the page that made the call.
  Answer close(std::uint64_t call_id, Answer answer);
  // Answers `waiter` with the call's answer (call id set) now when it has ended, or when it ends;
  // with the reply null at once when no call is kept under `call_id`.
  void await(std::uint64_t call_id, Responder waiter);
  // Forgets an ended call; false when no ended call is kept under `call_id` (a call under way is
  // never dropped).
  bool drop(std::uint64_t call_id);
  // The calls kept for the library of `generation`, in the order they were made.
  std::vector<CallRecord> calls(std::uint64_t generation) const;

 private:
  struct Entry {
    CallRecord record;             // its `running` is set as the calls are read
    std::optional<Answer> answer;  // once the call has ended
    std::vector<Responder> waiters;
  };
  void forget_beyond_bound();  // mutex_ held

  const std::size_t kept_answers_;
  mutable std::mutex mutex_;  // guards next_id_ and entries_
  std::uint64_t next_id_ = 1;
  std::deque<Entry> entries_;
};

}  // namespace quendry::commands
