/*
 * Runs the object and component lifecycle, the frame loop and the coroutine scheduler. objects_
 * owns the game objects, which own their components; components_, tagged_, colliders_, bodies_ and
 * the queues hold raw pointers that must be purged before an object is freed. A new component is
 * woken at once or, inside a batch, parked in pendingAwake_; awaken then feeds pendingStart_,
 * which runPendingStarts empties before fixed steps and updates. destroy merely flags and queues,
 * and processDestroys does the freeing, so a destroy asked for in a callback leaves pointers valid
 * until then.
 */
#include "platform/engine/app.h"

#include <algorithm>
#include <cmath>

namespace duelrun::engine {

// Ids come from nextId_, which starts at 1 and also numbers components and routines, so 0 can
// stand for "nothing" and an id is not handed out twice.
bool isAlive(const App* app, uint64_t id) { return app && id && app->alive(id); }

// Held by unique_ptr in routines_, so the raw pointers in routineById_ and references held during
// a resume survive growth of that vector.
struct App::RoutineState {
  uint64_t id = 0;
  Component* owner = nullptr;
  uint64_t ownerId = 0;
  std::string name;
  Routine::Handle handle;
  bool running = false;
  bool stopped = false;
  bool finished = false;
  int64_t suspendedPass = 0;  // routine pass during (or before) which it last suspended
};

namespace {
std::filesystem::path prefsFile(const AppConfig& c) {
  return c.dataDir.empty() ? std::filesystem::path() : c.dataDir / "preferences.json";
}
}  // namespace

// Members initialise in declaration order, config_ and log_ first, so the later initialisers must
// read config_ and not the moved-from parameter. physics_ and scenes_ receive an App whose object
// lists are not constructed yet, so their constructors must not use those lists.
App::App(AppConfig config)
    : config_(std::move(config)),
      log_(config_.label),
      physics_(*this),
      scenes_(*this),
      prefs_(prefsFile(config_), log_),
      device_(config_.dataDir, config_.seed),
      random_(config_.seed) {
  // Without this, looking up "Untagged" or retagging an object back to it would throw
  // UnknownTagError, although createObject files new objects under that tag.
  declareTag("Untagged");
}

App::~App() {
  // Destroying a suspended coroutine runs the destructors of its locals, which may refer to
  // objects, so the routines go before the objects.
  for (auto& r : routines_)
    if (r->handle) r->handle.destroy();
  routines_.clear();
  // Children are owned by the objects_ list; free in reverse creation order.
  while (!objects_.empty()) objects_.pop_back();
}

// ---------------------------------------------------------------- objects

GameObject& App::createObject(std::string name, GameObject* parent) {
  auto owned = std::unique_ptr<GameObject>(new GameObject(*this, nextId_++, std::move(name)));
  GameObject& o = *owned;
  o.transform_.owner = &o;
  alive_.insert(o.id_);
  objects_.push_back(std::move(owned));
  // A new object has the highest id so far, so appending keeps the list in creation order.
  tagged_["Untagged"].push_back(&o);
  if (parent) o.setParent(parent, false);
  return o;
}

GameObject* App::instantiate(const std::string& path, Vec3 position, Quat rotation, GameObject* parent) {
  const Templates::Builder* builder = templates_.find(path);
  if (!builder) {
    log_.error("no template at resource path \"", path, "\"");
    return nullptr;
  }
  // The batch holds back awake until parent, position and rotation are set, so awake callbacks see
  // the object in its final place.
  beginBatch();
  GameObject* made = nullptr;
  try {
    made = &(*builder)(*this);
  } catch (...) {
    // Keeps the batch counter balanced; otherwise batch_ would stay above zero and later
    // components would never be woken. Components built before the throw are woken here.
    endBatch();
    throw;
  }
  if (parent) made->setParent(parent, false);
  made->transform().setPosition(position);
  made->transform().setRotation(rotation);
  endBatch();
  return made;
}

// The flag makes a second call a no-op and hides the object from the find methods at once. Its
// components and children are not flagged, so they can still get callbacks until processDestroys
// runs.
void App::destroy(GameObject* object) {
  if (!object || object->destroyPending_) return;
  object->destroyPending_ = true;
  destroyQueue_.push_back(object);
}

void App::destroy(Component* component) {
  if (!component || component->destroyPending_) return;
  component->destroyPending_ = true;
  componentDestroyQueue_.push_back(component);
}

void App::destroy(GameObject* object, double seconds) {
  if (!object) return;
  // The deadline is in game time, so it moves away in real time when the time scale drops. The Ref
  // reads as empty if the object dies earlier, and frame then discards the entry.
  timedDestroys_.push_back({Ref<GameObject>(object), clock_.gameMicros() + toMicros(seconds)});
}

void App::dontDestroyOnLoad(GameObject* object) {
  // The mark goes on the root because unloadScene looks at kept_ on roots alone; a child survives
  // through its root.
  if (object) object->root()->kept_ = true;
}

GameObject* App::findWithTag(std::string_view tag) const {
  if (!tagDeclared(tag)) throw UnknownTagError(tag);
  auto it = tagged_.find(std::string(tag));
  if (it == tagged_.end()) return nullptr;
  for (GameObject* o : it->second)
    if (!o->destroyPending_ && o->activeInHierarchy()) return o;
  return nullptr;
}

std::vector<GameObject*> App::findAllWithTag(std::string_view tag) const {
  if (!tagDeclared(tag)) throw UnknownTagError(tag);
  std::vector<GameObject*> out;
  auto it = tagged_.find(std::string(tag));
  if (it == tagged_.end()) return out;
  for (GameObject* o : it->second)
    if (!o->destroyPending_ && o->activeInHierarchy()) out.push_back(o);
  return out;
}

GameObject* App::find(std::string_view nameOrPath) const {
  auto slash = nameOrPath.find('/');
  // For "MC/PauseMenu" the slash is at 2, so this is "MC" and findChild gets "PauseMenu". Without
  // a slash it is the whole name, which may match an object at any depth.
  std::string_view first = nameOrPath.substr(0, slash);
  for (auto& o : objects_) {
    if (o->destroyPending_ || o->name_ != first) continue;
    if (slash == std::string_view::npos) {
      if (o->activeInHierarchy()) return o.get();
      continue;
    }
    if (o->parent_) continue;  // paths start at a root
    GameObject* hit = o->findChild(nameOrPath.substr(slash + 1));
    if (hit && hit->activeInHierarchy()) return hit;
  }
  return nullptr;
}

void App::retag(GameObject& object, const std::string& previous, const std::string& tag) {
  // Checked before either list is touched, so a throw leaves the object filed under its previous
  // tag.
  if (!tagDeclared(tag)) throw UnknownTagError(tag);
  auto& old = tagged_[previous];
  old.erase(std::remove(old.begin(), old.end(), &object), old.end());
  auto& list = tagged_[tag];
  // Keep creation order (ids grow with creation).
  auto at = std::upper_bound(list.begin(), list.end(), &object,
                             [](const GameObject* a, const GameObject* b) { return a->id() < b->id(); });
  // With ids 4, 9 and 12 in the list, object 7 goes before 9, which keeps findWithTag returning
  // the oldest active object.
  list.insert(at, &object);
}

// ---------------------------------------------------------------- lifecycle

void App::guarded(const char* what, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    log_.error("exception in ", what, ": ", e.what());
  } catch (...) {
    log_.error("unknown exception in ", what);
  }
}

void App::componentAdded(Component& c) {
  c.id_ = nextId_++;
  alive_.insert(c.id_);
  components_.push_back(&c);
  // dynamic_cast sees the derived type only once its constructor has run, so this method must be
  // called with a fully built component.
  if (auto* col = dynamic_cast<Collider*>(&c)) colliders_.push_back(col);
  if (auto* body = dynamic_cast<RigidBody*>(&c)) bodies_.push_back(body);
  if (batch_ > 0)
    pendingAwake_.push_back(&c);
  else
    awaken(c);
}

void App::endBatch() {
  // Batches nest, and just the outermost end wakes anything: a template that instantiates another
  // keeps both asleep until the outer one is complete.
  if (--batch_ > 0) return;
  // Swapped out because an awake callback may open and end a batch of its own, which would
  // otherwise change the list being walked.
  auto pending = std::exchange(pendingAwake_, {});
  for (Component* c : pending)
    if (alive(c->id_)) awaken(*c);
}

void App::awaken(Component& c) {
  if (c.awoken_ || c.destroyPending_ || !c.object_->activeInHierarchy()) return;
  // Set before the callback, so an activation triggered from inside awake cannot run awake a
  // second time.
  c.awoken_ = true;
  guarded("awake", [&] { c.awake(); });
  // Checked again because awake may have disabled, deactivated or destroyed the component.
  if (c.enabled_ && !c.destroyPending_ && c.object_->activeInHierarchy()) {
    guarded("onEnable", [&] { c.onEnable(); });
    if (!c.started_) pendingStart_.push_back(&c);
  }
}

void App::activationChanged(GameObject& object, bool nowActive) {
  std::vector<GameObject*> subtree;
  collectSubtree(object, subtree);
  // Only objects whose own flags (up to `object`) let the change reach them.
  auto reached = [&](const GameObject* o) {
    // Walks up from the object: if A is switched on, its child B has its own flag off and C is
    // under B, the walk from C stops at B and C stays untouched.
    for (; o != &object; o = o->parent_)
      if (!o->activeSelf_) return false;
    return true;
  };
  for (GameObject* o : subtree) {
    if (!reached(o)) continue;
    for (auto& owned : o->components_) {
      Component& c = *owned;
      if (c.destroyPending_) continue;
      if (nowActive) {
        if (!c.awoken_) {
          if (batch_ > 0) {
            pendingAwake_.push_back(&c);
          } else {
            awaken(c);
          }
        } else if (c.enabled_) {
          guarded("onEnable", [&] { c.onEnable(); });
          if (!c.started_) pendingStart_.push_back(&c);
        }
      } else {
        if (c.awoken_ && c.enabled_) guarded("onDisable", [&] { c.onDisable(); });
        // Deactivating an object ends the routines of its components, whereas enabledChanged
        // leaves them running when a single component is switched off.
        stopAllRoutines(c);
        if (dynamic_cast<Collider*>(&c)) physics_.forget(c.id_);
      }
    }
  }
}

void App::enabledChanged(Component& c) {
  // Nothing is lost by returning: awaken and activationChanged read enabled_ when the component
  // wakes or its object becomes active.
  if (!c.awoken_ || !c.object_->activeInHierarchy()) return;
  if (c.enabled_) {
    guarded("onEnable", [&] { c.onEnable(); });
    if (!c.started_) pendingStart_.push_back(&c);
  } else {
    guarded("onDisable", [&] { c.onDisable(); });
    if (dynamic_cast<Collider*>(&c)) physics_.forget(c.id_);
  }
}

void App::collectSubtree(GameObject& object, std::vector<GameObject*>& out) {
  out.push_back(&object);
  for (GameObject* child : object.children_) collectSubtree(*child, out);
}

void App::runPendingStarts() {
  // start may create or enable further components, so the loop repeats until the queue stays empty
  // and these start in the same call.
  while (!pendingStart_.empty()) {
    auto pending = std::exchange(pendingStart_, {});
    for (Component* c : pending) {
      // A component switched off before its start is dropped here and queued again when it is next
      // enabled. One queued twice is caught by started_.
      if (!alive(c->id_) || c->started_ || c->destroyPending_ || !c->enabled_ || !c->object_->activeInHierarchy())
        continue;
      // Set first, so a start that throws is logged and not tried again.
      c->started_ = true;
      guarded("start", [&] { c->start(); });
    }
  }
}

// ---------------------------------------------------------------- frame

void App::frame(int64_t frameClockMicros, const InputFrame& inputFrame) {
  // The first frame has no predecessor and gets a delta of 0; a frame clock that steps back also
  // counts as 0, so time never runs backwards here.
  const int64_t delta = clock_.frameCount_ < 0 ? 0 : std::max<int64_t>(0, frameClockMicros - clock_.frameMicros_);
  clock_.frameMicros_ = frameClockMicros;
  clock_.unscaledDeltaMicros_ = delta;
  clock_.unscaledSinceScale_ += delta;
  // Computed from the last scale change rather than by adding rounded deltas, so rounding errors
  // do not pile up. At scale 0.5, two frames of 3 µs give totals of 2 and 3, so the deltas are 2
  // and 1; rounding each alone would reach 4.
  const int64_t scaled =
      clock_.scaleStartGameMicros_ +
      static_cast<int64_t>(std::llround(static_cast<double>(clock_.unscaledSinceScale_) * clock_.timeScale_)) -
      clock_.gameMicros_;
  clock_.gameMicros_ += scaled;
  clock_.deltaMicros_ = scaled;
  ++clock_.frameCount_;

  input_.sample(inputFrame);

  runPendingStarts();
  int steps = 0;
  while (clock_.fixedMicros_ + Clock::kFixedStepMicros <= clock_.gameMicros_) {
    if (steps == Clock::kMaxFixedStepsPerFrame) {
      // Too far behind: drop the backlog instead of spiralling.
      clock_.fixedMicros_ = clock_.gameMicros_ - (clock_.gameMicros_ - clock_.fixedMicros_) % Clock::kFixedStepMicros;
      break;
    }
    clock_.fixedMicros_ += Clock::kFixedStepMicros;
    ++clock_.fixedSteps_;
    ++steps;
    fixedStep();
  }

  // Components created during the fixed steps get their start here, before their first update.
  runPendingStarts();
  const size_t count = components_.size();
  // Indexed because an update may add components and reallocate the vector. New ones are not
  // started yet, so their first update comes in a later frame.
  for (size_t i = 0; i < count; ++i) {
    Component* c = components_[i];
    if (!c || !c->started_ || !c->enabled_ || c->destroyPending_ || !c->object_->activeInHierarchy()) continue;
    guarded("update", [&] { c->update(); });
  }

  resumeRoutines(false);

  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    if (!c || !c->started_ || !c->enabled_ || c->destroyPending_ || !c->object_->activeInHierarchy()) continue;
    guarded("lateUpdate", [&] { c->lateUpdate(); });
  }

  resumeRoutines(true);

  for (size_t i = 0; i < pumps_.size(); ++i) guarded("service pump", pumps_[i]);

  for (auto& t : timedDestroys_)
    if (t.atMicros <= clock_.gameMicros_ && t.object) destroy(t.object.get());
  timedDestroys_.erase(std::remove_if(timedDestroys_.begin(), timedDestroys_.end(),
                                      [&](const TimedDestroy& t) { return !t.object || t.atMicros <= clock_.gameMicros_; }),
                       timedDestroys_.end());
  processDestroys();
  // Pending destroys are done before the scene step, and the pass after it handles whatever was
  // queued meanwhile.
  scenes_.endOfFrame();
  processDestroys();
  if (prefs_.dirty()) prefs_.save();
}

void App::fixedStep() {
  clock_.inFixedStep_ = true;
  const size_t count = components_.size();
  for (size_t i = 0; i < count; ++i) {
    Component* c = components_[i];
    if (!c || !c->started_ || !c->enabled_ || c->destroyPending_ || !c->object_->activeInHierarchy()) continue;
    guarded("fixedUpdate", [&] { c->fixedUpdate(); });
  }
  physics_.step(clock_.fixedDeltaTime());
  // Cleared before the observer runs, so the observer sees the clock outside the fixed step.
  clock_.inFixedStep_ = false;
  if (stepObserver_) guarded("step observer", stepObserver_);
}

void App::setPaused(bool paused) {
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i];
    // Tests awoken_ and not enabled_, so disabled components hear about a pause too.
    if (!c || !c->awoken_ || c->destroyPending_ || !c->object_->activeInHierarchy()) continue;
    guarded("onApplicationPause", [&] { c->onApplicationPause(paused); });
  }
  // Comes after the callbacks so that values they store are saved as well, without waiting for
  // another frame.
  if (paused && prefs_.dirty()) prefs_.save();
}

// ---------------------------------------------------------------- destroying

void App::processDestroys() {
  // onDisable and onDestroy may ask for more destroys, so this repeats until both queues are
  // empty.
  while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
    auto components = std::exchange(componentDestroyQueue_, {});
    for (Component* c : components)
      if (alive(c->id_)) destroyComponentNow(*c);
    auto queue = std::exchange(destroyQueue_, {});
    for (GameObject* o : queue)
      if (alive(o->id_)) destroyNow(*o);
  }
  // Compact the component order list.
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  sweepRoutines();
}

void App::destroyComponentNow(Component& c) {
  if (c.awoken_ && c.enabled_ && c.object_->activeInHierarchy()) guarded("onDisable", [&] { c.onDisable(); });
  // Sent even to a disabled component, but not to one that never woke, so onDestroy can rely on
  // awake having been called.
  if (c.awoken_) guarded("onDestroy", [&] { c.onDestroy(); });
  stopAllRoutines(c);
  alive_.erase(c.id_);
  // Nulled rather than erased so that loops indexing components_ keep their positions;
  // processDestroys compacts the list later.
  std::replace(components_.begin(), components_.end(), &c, static_cast<Component*>(nullptr));
  if (auto* col = dynamic_cast<Collider*>(&c)) {
    physics_.forget(c.id_);
    colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), col), colliders_.end());
  }
  if (auto* body = dynamic_cast<RigidBody*>(&c)) bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), body), bodies_.end());
  pendingStart_.erase(std::remove(pendingStart_.begin(), pendingStart_.end(), &c), pendingStart_.end());
  pendingAwake_.erase(std::remove(pendingAwake_.begin(), pendingAwake_.end(), &c), pendingAwake_.end());
  auto& list = c.object_->components_;
  // Erasing the owning pointer frees the component, so this must stay last: c is dangling
  // afterwards.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; }), list.end());
}

void App::destroyNow(GameObject& object) {
  std::vector<GameObject*> subtree;
  collectSubtree(object, subtree);
  // Callbacks first, while the whole subtree still exists.
  for (GameObject* o : subtree) {
    const bool active = o->activeInHierarchy();
    for (auto& owned : o->components_) {
      Component& c = *owned;
      if (c.awoken_ && c.enabled_ && active) guarded("onDisable", [&] { c.onDisable(); });
      if (c.awoken_) guarded("onDestroy", [&] { c.onDestroy(); });
      stopAllRoutines(c);
    }
  }
  // Only the top of the subtree needs unlinking, since the links below it disappear with the
  // objects themselves.
  if (object.parent_) {
    auto& siblings = object.parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &object), siblings.end());
    object.parent_ = nullptr;
  }
  std::unordered_set<const void*> gone;
  for (GameObject* o : subtree) {
    gone.insert(o);
    alive_.erase(o->id_);
    auto& tagList = tagged_[o->tag_];
    tagList.erase(std::remove(tagList.begin(), tagList.end(), o), tagList.end());
    for (auto& owned : o->components_) {
      Component* c = owned.get();
      gone.insert(c);
      alive_.erase(c->id_);
      physics_.forget(c->id_);
    }
  }
  // Compares bare addresses recorded from GameObject and Component pointers. Colliders and bodies
  // match only while their Component base sits at the same address as the whole object.
  auto isGone = [&](const void* p) { return gone.count(p) != 0; };
  for (auto& c : components_)
    if (c && isGone(c)) c = nullptr;
  colliders_.erase(std::remove_if(colliders_.begin(), colliders_.end(), isGone), colliders_.end());
  bodies_.erase(std::remove_if(bodies_.begin(), bodies_.end(), isGone), bodies_.end());
  pendingStart_.erase(std::remove_if(pendingStart_.begin(), pendingStart_.end(), isGone), pendingStart_.end());
  pendingAwake_.erase(std::remove_if(pendingAwake_.begin(), pendingAwake_.end(), isGone), pendingAwake_.end());
  destroyQueue_.erase(std::remove_if(destroyQueue_.begin(), destroyQueue_.end(), isGone), destroyQueue_.end());
  componentDestroyQueue_.erase(std::remove_if(componentDestroyQueue_.begin(), componentDestroyQueue_.end(), isGone),
                               componentDestroyQueue_.end());
  // Frees the objects with their components, so it has to follow the purge of the raw pointer
  // lists.
  objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [&](const auto& p) { return isGone(p.get()); }),
                 objects_.end());
}

void App::unloadScene() {
  std::vector<GameObject*> roots;
  for (auto& o : objects_)
    if (!o->parent_ && !o->kept_) roots.push_back(o.get());
  for (GameObject* r : roots) destroy(r);
  processDestroys();
}

// ---------------------------------------------------------------- routines

RoutineHandle App::startRoutine(Component& owner, Routine routine, std::string name) {
  Routine::Handle h = routine.release();
  if (!h) return {};
  // A named routine replaces an earlier one of the same name on the same component; unnamed ones
  // run side by side.
  if (!name.empty()) stopRoutines(owner, name);
  if (owner.destroyPending_ || !owner.object_->activeInHierarchy()) {
    log_.warning("routine ", name, " not started: its object is inactive");
    // release() handed over ownership of the coroutine, so it must be destroyed on this path or it
    // would leak.
    h.destroy();
    return {};
  }
  auto state = std::make_unique<RoutineState>();
  state->id = nextId_++;
  state->owner = &owner;
  state->ownerId = owner.id_;
  state->name = std::move(name);
  state->handle = h;
  h.promise().app = this;
  RoutineState& s = *state;
  routineById_[s.id] = &s;
  routines_.push_back(std::move(state));
  const RoutineHandle handle{s.id};
  // Runs the body up to its first suspension before returning. A routine that never waits is
  // already finished, and routineRunning is false for its handle.
  resume(s);
  return handle;
}

void App::resume(RoutineState& s) {
  // While this is set, a stop request only marks the routine, because destroying a coroutine that
  // is executing is undefined behaviour.
  s.running = true;
  // Clears the previous wait, so a suspension that records none is not held to an old condition.
  s.handle.promise().wait = RoutineWait{};
  s.handle.resume();
  s.running = false;
  // A routine resumed in pass 7 is skipped for the rest of pass 7. One started during update, when
  // the counter is still 6, can be considered in pass 7 of that same frame.
  s.suspendedPass = routinePass_;
  auto& promise = s.handle.promise();
  if (promise.error) {
    try {
      std::rethrow_exception(promise.error);
    } catch (const std::exception& e) {
      log_.error("exception in routine ", s.name, ": ", e.what());
    } catch (...) {
      log_.error("unknown exception in routine ", s.name);
    }
    s.stopped = true;
  }
  if (s.stopped || s.handle.done()) finishRoutine(s);
}

void App::finishRoutine(RoutineState& s) {
  if (s.finished) return;
  // Set before the coroutine is destroyed: a destructor of one of its locals may stop this same
  // routine, and the nested call then returns at once.
  s.finished = true;
  s.stopped = true;
  if (!s.running && s.handle) {
    s.handle.destroy();
    s.handle = {};
  }
  routineById_.erase(s.id);
  // The state stays in routines_ until sweepRoutines, so loops over that vector can stop routines
  // as they go.
  routinesDirty_ = true;
}

void App::stopRoutine(RoutineHandle handle) {
  auto it = routineById_.find(handle.id);
  if (it == routineById_.end()) return;
  RoutineState& s = *it->second;
  // A routine that stops itself carries on to its next suspension or its end, where resume sees
  // the mark and finishes it.
  s.stopped = true;
  if (!s.running) finishRoutine(s);
}

void App::stopRoutines(const Component& owner, std::string_view name) {
  for (auto& r : routines_)
    if (!r->finished && r->ownerId == owner.id_ && r->name == name) stopRoutine(RoutineHandle{r->id});
}

void App::stopAllRoutines(const Component& owner) {
  for (auto& r : routines_)
    if (!r->finished && r->ownerId == owner.id_) stopRoutine(RoutineHandle{r->id});
}

bool App::routineRunning(RoutineHandle handle) const { return routineById_.count(handle.id) != 0; }

void App::resumeRoutines(bool endOfFrame) {
  ++routinePass_;
  const int64_t pass = routinePass_;
  // Routines started by those resumed below have already run their first step and wait for a later
  // pass.
  const size_t count = routines_.size();
  for (size_t i = 0; i < count; ++i) {
    RoutineState& s = *routines_[i];
    if (s.finished || s.stopped || s.running || s.suspendedPass >= pass) continue;
    const RoutineWait& w = s.handle.promise().wait;
    bool ready = false;
    switch (w.kind) {
      case RoutineWait::Kind::None: ready = !endOfFrame; break;
      // Game time stands still at a time scale of 0, which holds this wait; the Realtime case
      // below follows the frame clock and still ends.
      case RoutineWait::Kind::GameTime: ready = !endOfFrame && clock_.gameMicros_ >= w.untilMicros; break;
      case RoutineWait::Kind::Realtime: ready = !endOfFrame && clock_.frameMicros_ >= w.untilMicros; break;
      // A wait recorded in frame 12 is ready in frame 13, even if the routine was started before
      // this frame's pass.
      case RoutineWait::Kind::NextFrame: ready = !endOfFrame && clock_.frameCount_ > w.frame; break;
      case RoutineWait::Kind::EndOfFrame: ready = endOfFrame; break;
      case RoutineWait::Kind::Until:
        if (!endOfFrame && clock_.frameCount_ > w.frame) {
          try {
            // Asked once per frame, starting with the frame after the wait began. An empty
            // predicate is never ready, so such a routine waits until it is stopped.
            ready = w.predicate && w.predicate();
          } catch (const std::exception& e) {
            log_.error("exception in routine ", s.name, " condition: ", e.what());
            stopRoutine(RoutineHandle{s.id});
            // w pointed into the coroutine that stopRoutine has just destroyed, so nothing below
            // may use it.
            continue;
          }
        }
        break;
    }
    if (ready) resume(s);
  }
  sweepRoutines();
}

void App::sweepRoutines() {
  // Keeps the call cheap when no routine has finished since the last sweep, as resumeRoutines and
  // processDestroys both end with it.
  if (!routinesDirty_) return;
  routinesDirty_ = false;
  for (auto& r : routines_)
    if (r->finished && r->handle && !r->running) {
      r->handle.destroy();
      r->handle = {};
    }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                 [](const auto& r) { return r->finished && !r->running && !r->handle; }),
                  routines_.end());
}

}  // namespace duelrun::engine
