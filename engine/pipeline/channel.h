// A bounded multi-producer, multi-consumer channel with close semantics: receivers see the end
// once every sender is gone and the queue is empty; senders fail once every receiver is gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quendry::pipeline {

namespace channel_detail {

template <class T>
struct State {
  explicit State(size_t cap) : capacity(cap) {}

  const size_t capacity;             // 0: a send completes only when a receiver has taken the value
  std::mutex mu;                     // guards everything below
  std::condition_variable not_full;  // senders wait here for room (or for their value taken)
  std::condition_variable not_empty;  // receivers wait here for a value or the end
  std::deque<T> queue;
  uint64_t pushed = 0;  // values ever queued
  uint64_t popped = 0;  // values ever taken
  size_t senders = 0;
  size_t receivers = 0;
  size_t blocked = 0;  // senders and receivers waiting right now

  // cv.wait(lock, done), counted in `blocked` while it waits.
  template <class Done>
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
    if (done()) return;
    ++blocked;
    cv.wait(lock, done);
    --blocked;
  }
};

}  // namespace channel_detail

template <class T>
class Receiver;

// The sending end. Move-only; `clone()` adds another sender. The last sender going away
// closes the channel for its receivers.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  Sender clone() const {
    std::lock_guard lock(s_->mu);
    ++s_->senders;
    return Sender(s_);
  }

  // Blocks while the channel is full. Returns false (the value is dropped) when no receiver
  // is left, before or while waiting.
  bool send(T value) {
    auto& s = *s_;
    std::unique_lock lock(s.mu);
    const size_t room = s.capacity == 0 ? 1 : s.capacity;
    s.wait(lock, s.not_full, [&] { return s.receivers == 0 || s.queue.size() < room; });
    if (s.receivers == 0) return false;
    s.queue.push_back(std::move(value));
    const uint64_t ticket = s.pushed++;
    if (s.capacity == 0) {
      s.not_empty.notify_one();
      s.wait(lock, s.not_full, [&] { return s.receivers == 0 || s.popped > ticket; });
      return s.popped > ticket;
    }
    // Wake the receiver after letting go of the lock: woken under it, the receiver would at once
    // block on the lock again, two more futex calls for every value passed.
    lock.unlock();
    s.not_empty.notify_one();
    return true;
  }

  // Senders and receivers of this channel blocked in send or recv right now (tests wait for a
  // thread to block instead of sleeping).
  size_t blocked() const {
    std::lock_guard lock(s_->mu);
    return s_->blocked;
  }

  // True once every receiver is gone: anything sent now is lost.
  bool disconnected() const {
    std::lock_guard lock(s_->mu);
    return s_->receivers == 0;
  }

  // Drops this end now (the destructor does the same).
  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mu);
      if (--s_->senders == 0) s_->not_empty.notify_all();
    }
    s_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t capacity);
  explicit Sender(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}

  std::shared_ptr<channel_detail::State<T>> s_;
};

// The receiving end. Move-only; `clone()` adds another receiver. The last receiver going away
// makes every pending and later send fail.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  Receiver clone() const {
    std::lock_guard lock(s_->mu);
    ++s_->receivers;
    return Receiver(s_);
  }

  // The next value; nothing once the queue is empty and every sender is gone.
  std::optional<T> recv() {
    auto& s = *s_;
    std::unique_lock lock(s.mu);
    s.wait(lock, s.not_empty, [&] { return !s.queue.empty() || s.senders == 0; });
    if (s.queue.empty()) return std::nullopt;
    T value = std::move(s.queue.front());
    s.queue.pop_front();
    ++s.popped;
    lock.unlock();
    // Every waiting sender re-checks: one may have room now, a rendezvous sender its ticket.
    s.not_full.notify_all();
    return value;
  }

  void reset() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mu);
      if (--s_->receivers == 0) s_->not_full.notify_all();
    }
    s_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(size_t capacity);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> s) : s_(std::move(s)) {}

  std::shared_ptr<channel_detail::State<T>> s_;
};

// A channel of `capacity` entries (0: rendezvous) with one sender and one receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity) {
  auto s = std::make_shared<channel_detail::State<T>>(capacity);
  s->senders = 1;
  s->receivers = 1;
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace quendry::pipeline
