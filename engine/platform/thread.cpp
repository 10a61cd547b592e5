// Thread: pthread_create through the system-call table, join on destruction unless detached.
#include "engine/platform/thread.h"

#include "engine/platform/syscalls.h"

namespace quendry {

Result<Thread, OsError> Thread::start_runnable(std::unique_ptr<Runnable> body) {
  Thread thread;
  // pthread_create answers its error number rather than setting errno.
  if (int rc = sys::table().pthread_create(&thread.handle_, nullptr, &Thread::run, body.get());
      rc != 0) {
    return err(OsError{rc});
  }
  body.release();  // the new thread owns it now
  thread.joinable_ = true;
  return thread;
}

void* Thread::run(void* runnable) noexcept {
  std::unique_ptr<Runnable> body(static_cast<Runnable*>(runnable));
  body->run();
  return nullptr;
}

Thread::Thread(Thread&& other) noexcept
    : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  join();
}

void Thread::join() {
  if (!joinable_) return;
  ::pthread_join(handle_, nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  ::pthread_detach(handle_);
  joinable_ = false;
}

}  // namespace quendry
