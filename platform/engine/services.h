// The service clients an App holds (back-end, room, chat, ads, web), by interface type.
// The engine knows none of them; front-ends and tests provide them, game code asks.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace duelrun::engine {

class Services {
 public:
  template <class T>
  void provide(std::shared_ptr<T> client) {
    slots_[std::type_index(typeid(T))] = std::move(client);
  }
  // The client of that interface, or nullptr when none was provided.
  template <class T>
  T* get() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

}  // namespace duelrun::engine
