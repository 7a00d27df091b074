// The callback queue's locking: the lock is never held while a callback runs.
// A callback may therefore post to the same queue without deadlock.
#include "platform/backend/callback_queue.h"

#include <exception>

namespace duelrun::backend {

void CallbackQueue::post(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(callback));
}

void CallbackQueue::drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(waiting_);
  }
  std::exception_ptr first_error;
  for (auto& callback : batch) {
    try {
      callback();
    } catch (...) {
      if (!first_error) first_error = std::current_exception();
    }
  }
  if (first_error) std::rethrow_exception(first_error);
}

void CallbackQueue::clear() {
  std::lock_guard lock(mutex_);
  waiting_.clear();
}

}  // namespace duelrun::backend
