// One phone: its objects, scenes, clocks, routines, physics, input, audio, stored
// preferences, device and service pumps. Two Apps in one process share nothing.
//
// The frame, in this order (App::frame):
//   1. input sampled
//   2. pending starts, then zero or more fixed steps of 0.02 s of game time (at most
//      8): fixed update of every component, physics integration, contact callbacks,
//      then the step observer
//   3. pending starts, update
//   4. routines resumed (timed waits, next frame, wait-until)
//   5. late update
//   6. end-of-frame routines
//   7. service clients pumped (their callbacks run here)
//   8. destroys take effect, then a requested scene load, then the preferences are
//      saved if a key changed
//
// Semantics the game relies on:
// - Handles (Ref) read as empty once their object is destroyed; a destroy takes effect
//   at step 8 of the frame in which it was asked.
// - Awake runs when an object is created (after the whole template or scene is built)
//   or first activated; onEnable after awake when enabled; start before the first
//   update (or fixed update) after the component is first enabled.
// - Updates run in creation order of the components, only for components that are
//   switched on, on active objects.
// - findWithTag returns active objects in creation order; an undeclared tag throws
//   UnknownTagError.
// - An exception escaping a callback or a routine step is logged and ends only that
//   callback or routine.
// - Objects kept across loads keep their children, components, routines and
//   subscriptions; an object re-parented under an object that is not kept goes with
//   the next load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/animator.h"
#include "platform/engine/audio.h"
#include "platform/engine/clock.h"
#include "platform/engine/component.h"
#include "platform/engine/device.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/lighting.h"
#include "platform/engine/log.h"
#include "platform/engine/particles.h"
#include "platform/engine/physics.h"
#include "platform/engine/preferences.h"
#include "platform/engine/random.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/engine/scenes.h"
#include "platform/engine/services.h"
#include "platform/engine/shape.h"
#include "platform/engine/ui.h"
#include "platform/engine/widget_fields.h"

namespace duelrun::engine {

class UnknownTagError : public std::runtime_error {
 public:
  explicit UnknownTagError(std::string_view tag) : std::runtime_error("Tag: " + std::string(tag) + " is not defined.") {}
};

struct AppConfig {
  uint64_t seed = 1;
  std::filesystem::path dataDir;  // empty: nothing is kept on disk
  std::string label = "phone0";
};

class App {
 public:
  explicit App(AppConfig config);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  const AppConfig& config() const { return config_; }

  // ---- objects
  GameObject& createObject(std::string name, GameObject* parent = nullptr);
  // Builds a copy of the template at `path`; nullptr (and a logged error) if unknown.
  GameObject* instantiate(const std::string& path, Vec3 position = {}, Quat rotation = {}, GameObject* parent = nullptr);
  void destroy(GameObject* object);
  void destroy(Component* component);
  // Destroys after `seconds` of game time.
  void destroy(GameObject* object, double seconds);
  void dontDestroyOnLoad(GameObject* object);

  void declareTag(const std::string& tag) { tags_.insert(tag); }
  bool tagDeclared(std::string_view tag) const { return tags_.count(std::string(tag)) != 0; }
  GameObject* findWithTag(std::string_view tag) const;
  std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
  // The T on the first active object with this tag: nullptr when there is no such object,
  // it carries no T, or the tag was never declared (a screen that is simply not there).
  template <class T>
  T* findComponentWithTag(std::string_view tag) const {
    if (!tagDeclared(tag)) return nullptr;
    GameObject* holder = findWithTag(tag);
    return holder ? holder->getComponent<T>() : nullptr;
  }
  // An active object by name, or by a path of names from a root ("MC/PauseMenu").
  GameObject* find(std::string_view nameOrPath) const;
  template <class T>
  T* findObjectOfType() const {
    for (auto& o : objects_)
      if (!o->destroyPending() && o->activeInHierarchy())
        if (auto* t = o->getComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
  bool alive(uint64_t id) const { return alive_.count(id) != 0; }

  // Class-wide instance slots (the game's "static" references live here).
  template <class T>
  Ref<T>& classWide() {
    auto& slot = classWide_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<Ref<T>>();
    return *static_cast<Ref<T>*>(slot.get());
  }

  // ---- frame
  // Runs the frame that starts at `frameClockMicros` on the frame clock.
  void frame(int64_t frameClockMicros, const InputFrame& input = {});
  // Sends the app to the background (true) or brings it back.
  void setPaused(bool paused);
  void setStepObserver(std::function<void()> observer) { stepObserver_ = std::move(observer); }
  void addServicePump(std::function<void()> pump) { pumps_.push_back(std::move(pump)); }
  Services& services() { return services_; }
  Lighting& lighting() { return lighting_; }
  // Plays a movie full screen and calls `done` when it ends. Front-ends set the
  // player; without one a movie ends at once.
  using MoviePlayer = std::function<void(const std::string& file, std::function<void()> done)>;
  void setMoviePlayer(MoviePlayer player) { moviePlayer_ = std::move(player); }
  void playFullScreenMovie(const std::string& file, std::function<void()> done) {
    if (moviePlayer_)
      moviePlayer_(file, std::move(done));
    else
      done();
  }

  // ---- subsystems
  Clock& time() { return clock_; }
  const Clock& time() const { return clock_; }
  Input& input() { return input_; }
  Physics& physics() { return physics_; }
  Audio& audio() { return audio_; }
  Scenes& scenes() { return scenes_; }
  Templates& templates() { return templates_; }
  Preferences& prefs() { return prefs_; }
  Device& device() { return device_; }
  Random& random() { return random_; }
  Log& log() { return log_; }

  // ---- used by the engine's own classes
  RoutineHandle startRoutine(Component& owner, Routine routine, std::string name);
  void stopRoutine(RoutineHandle handle);
  void stopRoutines(const Component& owner, std::string_view name);
  void stopAllRoutines(const Component& owner);
  bool routineRunning(RoutineHandle handle) const;
  void componentAdded(Component& component);
  void retag(GameObject& object, const std::string& previous, const std::string& tag);
  void activationChanged(GameObject& object, bool nowActive);
  void enabledChanged(Component& component);
  const std::vector<Collider*>& colliders() const { return colliders_; }
  const std::vector<RigidBody*>& bodies() const { return bodies_; }
  // Runs `f` guarded: an escaping exception is logged with `what`.
  void guarded(const char* what, const std::function<void()>& f);
  // Objects built inside a batch wake together when it ends.
  void beginBatch() { ++batch_; }
  void endBatch();

 private:
  struct RoutineState;
  friend class Scenes;
  void runPendingStarts();
  void fixedStep();
  void resumeRoutines(bool endOfFrame);
  void resume(RoutineState& state);
  void finishRoutine(RoutineState& state);
  void sweepRoutines();
  void awaken(Component& component);
  void processDestroys();
  void destroyNow(GameObject& object);
  void destroyComponentNow(Component& component);
  void unloadScene();
  void collectSubtree(GameObject& object, std::vector<GameObject*>& out);

  AppConfig config_;
  Log log_;
  Clock clock_;
  Input input_;
  Physics physics_;
  Audio audio_;
  Scenes scenes_;
  Templates templates_;
  Preferences prefs_;
  Device device_;
  Random random_;

  uint64_t nextId_ = 1;
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::unordered_set<uint64_t> alive_;
  std::unordered_set<std::string> tags_;
  std::unordered_map<std::string, std::vector<GameObject*>> tagged_;
  std::vector<Component*> components_;  // creation order; nulls after removal until compaction
  std::vector<Collider*> colliders_;
  std::vector<RigidBody*> bodies_;
  std::vector<Component*> pendingAwake_;
  std::vector<Component*> pendingStart_;
  std::vector<GameObject*> destroyQueue_;
  std::vector<Component*> componentDestroyQueue_;
  struct TimedDestroy {
    Ref<GameObject> object;
    int64_t atMicros;
  };
  std::vector<TimedDestroy> timedDestroys_;
  int batch_ = 0;

  std::vector<std::unique_ptr<RoutineState>> routines_;
  std::unordered_map<uint64_t, RoutineState*> routineById_;
  int64_t routinePass_ = 0;
  bool routinesDirty_ = false;

  std::function<void()> stepObserver_;
  std::vector<std::function<void()>> pumps_;
  Services services_;
  Lighting lighting_;
  MoviePlayer moviePlayer_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> classWide_;
};

}  // namespace duelrun::engine
