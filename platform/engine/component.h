// Base class of every behaviour attached to a game object, with the engine's
// callbacks. The App calls them in the frame order documented in app.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/routine.h"

namespace duelrun::engine {

class App;
class GameObject;
class Collider;
class Component;
struct Transform;

// What a collision callback receives.
struct Collision {
  Collider* collider = nullptr;  // the other collider
  GameObject* gameObject = nullptr;  // the other collider's object
};

// A field of a component class that holds widgets, by the field's name: `collect` appends
// the widgets it holds now (none when empty or destroyed). See widget_fields.h.
struct WidgetField {
  std::string_view name;
  void (*collect)(const Component& holder, std::vector<Component*>& out);
};

// The widget fields of a component class, under the class's name.
struct WidgetFields {
  std::string_view component;
  std::span<const WidgetField> fields;
};

class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  virtual ~Component() = default;

  GameObject& gameObject() const { return *object_; }
  App& app() const;
  Transform& transform() const;
  uint64_t id() const { return id_; }

  bool enabled() const { return enabled_; }
  // Switching a component on or off calls onEnable/onDisable when its object is
  // active; it stops its updates, not its routines.
  void setEnabled(bool on);
  bool isActiveAndEnabled() const;
  bool destroyPending() const { return destroyPending_; }

  template <class T>
  T* getComponent() const;

  // Starting by name first stops a running routine of that name on this component.
  RoutineHandle startRoutine(Routine routine, std::string name = {});
  void stopRoutine(RoutineHandle handle);
  void stopRoutine(std::string_view name);
  void stopAllRoutines();
  bool isRunning(RoutineHandle handle) const;

  // Callbacks. Awake runs when the object is created or its scene loads (or when
  // it is first activated); start before the first update after the component
  // is first enabled.
  virtual void awake() {}
  virtual void start() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void update() {}
  virtual void fixedUpdate() {}
  virtual void lateUpdate() {}
  virtual void onDestroy() {}
  // Physics callbacks reach a component whether or not it is switched on.
  virtual void onCollisionEnter(const Collision&) {}
  virtual void onTriggerEnter(Collider&) {}
  virtual void onTriggerStay(Collider&) {}
  virtual void onTriggerExit(Collider&) {}
  virtual void onApplicationPause(bool /*paused*/) {}
  // An animation event scheduled by content at the end of a clip.
  virtual void onAnimationEvent(std::string_view /*event*/) {}

  // The widget fields of this component's class (DUELRUN_WIDGET_FIELDS); none by default.
  virtual WidgetFields widgetFields() const { return {}; }

 private:
  friend class GameObject;
  friend class App;
  GameObject* object_ = nullptr;
  uint64_t id_ = 0;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyPending_ = false;
};

}  // namespace duelrun::engine
