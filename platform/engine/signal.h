// Signal: the one observer list of the engine and of the service clients. Subscribers are
// called in subscription order with the raised arguments.
//
// - A subscriber is held once: subscribing again with the same key replaces its handler and
//   moves it to the end.
// - A subscription made with a component as its owner ends by itself when that component is
//   destroyed, so its handler may use the component freely. Any other key stays subscribed
//   until it unsubscribes; its owner must unsubscribe before it goes away.
// - A raise calls the subscriptions that stood when it began, each only if it still stands
//   when its turn comes: one removed or replaced by an earlier handler is skipped, one added
//   during the raise hears the next raise. Raising from inside a handler is allowed.
//
// Header-only and free of the engine's objects (the component overload asks for the
// component's liveness only when used), so the service clients use it too. A signal holding
// component subscriptions must not outlive their App.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/engine/ref.h"

namespace duelrun::engine {

class Component;

template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Held until `owner` is destroyed or unsubscribes; `owner` is also the key.
  template <class Owner>
    requires std::derived_from<Owner, Component>
  void subscribe(Owner& owner, Handler handler) {
    add(std::make_shared<Entry>(Entry{&owner, std::move(handler), &owner.app(), owner.id(), &isAlive}));
  }
  // Held until unsubscribe(key).
  void subscribe(const void* key, Handler handler) {
    add(std::make_shared<Entry>(Entry{key, std::move(handler), nullptr, 0, nullptr}));
  }
  // A component subscribes by reference, which ties the subscription to its lifetime.
  template <class Owner>
    requires std::derived_from<Owner, Component>
  void subscribe(Owner* owner, Handler handler) = delete;

  void unsubscribe(const void* key) {
    for (auto& e : entries_)
      if (e->key == key) e->removed = true;
    compact();
  }
  bool subscribed(const void* key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->key == key && e->stands(); });
  }
  std::size_t size() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->stands(); }));
  }

  void raise(Args... args) {
    const std::size_t standing = entries_.size();
    ++raising_;
    struct Done {
      Signal* signal;
      ~Done() {
        --signal->raising_;
        signal->compact();
      }
    } done{this};
    for (std::size_t i = 0; i < standing; ++i) {
      std::shared_ptr<Entry> entry = entries_[i];  // the handler stays valid while it runs
      if (!entry->stands()) continue;
      entry->handler(args...);
    }
  }

 private:
  struct Entry {
    const void* key;
    Handler handler;
    const App* app;  // with `id` and `alive`: the owning component, if any
    uint64_t id;
    bool (*alive)(const App*, uint64_t);
    bool removed = false;
    bool stands() const { return !removed && (!alive || alive(app, id)); }
  };

  void add(std::shared_ptr<Entry> entry) {
    for (auto& e : entries_)
      if (e->key == entry->key) e->removed = true;
    entries_.push_back(std::move(entry));
    compact();
  }
  // Drops removed and orphaned entries, never while a raise walks the list.
  void compact() {
    if (raising_ > 0) return;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->stands(); }),
                   entries_.end());
  }

  std::vector<std::shared_ptr<Entry>> entries_;
  int raising_ = 0;
};

}  // namespace duelrun::engine
