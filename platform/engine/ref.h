// Handles to objects and components that read as empty once the target is destroyed.
// A destroy takes effect at the end of the frame in which it was asked, so a handle
// stays valid until then.
#pragma once

#include <cstdint>

namespace duelrun::engine {

class App;
bool isAlive(const App* app, uint64_t id);

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* target) : app_(target ? &target->app() : nullptr), id_(target ? target->id() : 0), ptr_(target) {}  // NOLINT
  T* get() const { return isAlive(app_, id_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { *this = Ref(); }
  uint64_t id() const { return id_; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }

 private:
  App* app_ = nullptr;
  uint64_t id_ = 0;
  T* ptr_ = nullptr;
};

}  // namespace duelrun::engine
