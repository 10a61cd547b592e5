// CallLedger: the answers of asynchronous calls, kept until a page has them.
#include "app/commands/call_ledger.h"

#include <algorithm>
#include <utility>

namespace quendry::commands {

// Ids start at 1 and rise with each open under the lock, so no two calls share one. Entries are
// appended, which keeps them in the order the calls were opened.
std::uint64_t CallLedger::open(std::string command, OrderedJson args, std::uint64_t generation,
                               std::optional<PlanPreview> plan) {
  std::lock_guard lock(mutex_);
  Entry entry;
  entry.record.call_id = next_id_++;
  entry.record.command = std::move(command);
  entry.record.args = std::move(args);
  entry.record.library_generation = generation;
  entry.record.plan = std::move(plan);
  entries_.push_back(std::move(entry));
  return entries_.back().record.call_id;
}

Answer CallLedger::close(std::uint64_t call_id, Answer answer) {
  std::vector<Responder> waiters;
  // The call id is set before the answer is stored, so the kept answer, each waiter's answer and
  // the returned one all carry it.
  answer.call = call_id;
  {
    std::lock_guard lock(mutex_);
    // When no entry has this id, nothing is stored and no waiter is answered. The answer is still
    // returned with its id.
    for (Entry& entry : entries_) {
      if (entry.record.call_id != call_id) continue;
      entry.answer = answer;
      waiters.swap(entry.waiters);
      break;
    }
    // Trimming runs after this answer is stored, so the call just closed counts toward the bound.
    forget_beyond_bound();
  }
  // Waiters run outside the lock. A waiter that reaches back into the ledger cannot deadlock on
  // mutex_.
  for (Responder& waiter : waiters) waiter.answer(answer);
  return answer;
}

void CallLedger::await(std::uint64_t call_id, Responder waiter) {
  std::optional<Answer> now;
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.record.call_id == call_id; });
    if (found == entries_.end()) {
      // An unknown or already forgotten id is answered with the JSON text null at once, so the
      // waiter is never left hanging.
      now = Answer{AnswerKind::Json, "null"};
    } else if (found->answer) {
      now = found->answer;
    } else {
      // The waiter is stored, and close answers it later, outside the lock.
      found->waiters.push_back(std::move(waiter));
      return;
    }
  }
  waiter.answer(std::move(*now));
}

bool CallLedger::drop(std::uint64_t call_id) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    // The find matches only an entry that has an answer, so a running call is never erased.
    return e.record.call_id == call_id && e.answer.has_value();
  });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

std::vector<CallRecord> CallLedger::calls(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  std::vector<CallRecord> out;
  for (const Entry& entry : entries_) {
    if (entry.record.library_generation != generation) continue;
    out.push_back(entry.record);
    // running is derived from whether an answer exists, not from the stored record.
    out.back().running = !entry.answer;
  }
  return out;
}

void CallLedger::forget_beyond_bound() {
  // Erases ended entries from the front, oldest first, and skips calls under way. For example,
  // with a bound of 16 and 18 ended calls, the two earliest ended ones go.
  std::size_t ended = static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.answer; }));
  for (auto it = entries_.begin(); ended > kept_answers_ && it != entries_.end();) {
    if (it->answer) {
      it = entries_.erase(it);
      --ended;
    } else {
      ++it;
    }
  }
}

}  // namespace quendry::commands
