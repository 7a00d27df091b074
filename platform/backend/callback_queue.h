// Answers waiting for the main loop: filled from any thread, emptied only by pump().
// The one place where backend answers cross from a worker thread to the game's thread.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace duelrun::backend {

class CallbackQueue {
 public:
  void post(std::function<void()> callback);

  // Runs the callbacks posted before this call, in order. Callbacks posted while it runs wait
  // for the next drain, so a callback that makes a new call cannot be answered re-entrantly.
  // If callbacks throw, the rest still run and the first exception is rethrown at the end.
  void drain();

  // Drops every waiting callback without running it.
  void clear();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace duelrun::backend
