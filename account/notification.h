// An observer list raised with its owner as sender and no arguments. Subscribing replaces
// an earlier subscription of the same subscriber, so each is held once; raising calls the
// handlers in subscription order, as they stood when the raise began.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace duelrun {

template <class Sender>
class Notification {
 public:
  using Handler = std::function<void(Sender& sender)>;

  // `subscriber` only identifies the subscription (usually the subscribing component).
  void add(const void* subscriber, Handler handler) {
    remove(subscriber);
    entries_.push_back({subscriber, std::move(handler)});
  }
  void remove(const void* subscriber) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.subscriber == subscriber; }),
                   entries_.end());
  }
  bool subscribed(const void* subscriber) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.subscriber == subscriber; });
  }
  std::size_t size() const { return entries_.size(); }
  void raise(Sender& sender) {
    auto copy = entries_;
    for (auto& e : copy)
      if (e.handler) e.handler(sender);
  }

 private:
  struct Entry {
    const void* subscriber;
    Handler handler;
  };
  std::vector<Entry> entries_;
};

}  // namespace duelrun
