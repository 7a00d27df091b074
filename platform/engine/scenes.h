// Scenes by build index. Content registers a builder per index; loading destroys every
// object that is not kept across loads and runs the builder.
//
// An immediate load takes effect at the end of the frame in which it was asked (the
// asking handler finishes first); an asynchronous load completes at the end of the
// next frame. Loading an unknown index logs an error and changes nothing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/signal.h"

namespace duelrun::engine {

class App;
class GameObject;

class Scenes {
 public:
  using Builder = std::function<void(App&)>;
  using Listener = std::function<void(int buildIndex)>;

  void add(int buildIndex, std::string name, Builder builder);
  bool has(int buildIndex) const { return scenes_.count(buildIndex) != 0; }
  const std::string& name(int buildIndex) const;

  void load(int buildIndex);
  // Loads at once, outside any frame: how a front-end opens an App's first scene.
  // Returns false (and logs) for an unknown index.
  bool loadNow(int buildIndex);
  // Returns false (and logs) for an unknown index.
  bool loadAsync(int buildIndex);
  bool loading() const { return pending_ >= 0; }
  int active() const { return active_; }

  // Listeners of loads (the new scene's index) and unloads (the old one's), subscribed as on
  // a Signal: a component's subscription ends with it, any other key's lasts until
  // unsubscribe(key). A listener that throws is logged and the others still hear.
  template <class Key>
  void onLoaded(Key&& key, Listener l) {
    loaded_.subscribe(std::forward<Key>(key), guard("scene loaded", std::move(l)));
  }
  template <class Key>
  void onUnloaded(Key&& key, Listener l) {
    unloaded_.subscribe(std::forward<Key>(key), guard("scene unloaded", std::move(l)));
  }
  void unsubscribe(const void* key) {
    loaded_.unsubscribe(key);
    unloaded_.unsubscribe(key);
  }

 private:
  friend class App;
  explicit Scenes(App& app) : app_(app) {}
  // Called by the App at the end of a frame.
  void endOfFrame();
  void perform(int buildIndex);

  struct Entry {
    std::string name;
    Builder builder;
  };
  App& app_;
  std::map<int, Entry> scenes_;
  int active_ = -1;
  int pending_ = -1;
  int asyncFramesLeft_ = 0;
  Listener guard(const char* what, Listener l);
  Signal<int> loaded_, unloaded_;
};

// Templates by resource path ("Players/P3"). A template is a builder that makes a
// fresh copy, so references inside a copy always point inside that copy.
class Templates {
 public:
  using Builder = std::function<GameObject&(App&)>;
  void add(std::string path, Builder builder) { builders_[std::move(path)] = std::move(builder); }
  bool has(const std::string& path) const { return builders_.count(path) != 0; }
  const Builder* find(const std::string& path) const {
    auto it = builders_.find(path);
    return it == builders_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Builder> builders_;
};

}  // namespace duelrun::engine
