/*
 * Works out world transforms by walking up the parents, edits the object tree, and reports tag,
 * activation and component changes to the App. World values are computed on each call and not
 * cached, so moving an ancestor shows at once in its descendants. Component's methods reach the
 * App through the owning object, so they need the component to be attached first.
 */
#include "platform/engine/game_object.h"

#include <algorithm>

#include "platform/engine/app.h"

namespace duelrun::engine {

// ---------------------------------------------------------------- transform

Vec3 Transform::position() const {
  const GameObject* p = owner ? owner->parent() : nullptr;
  // The parent scales, rotates, then adds its own position, recursing to the root. Under an
  // unrotated parent at x = 10 with scale 2, local x = 1 gives 12.
  return p ? p->transform().transformPoint(localPosition) : localPosition;
}

Vec3 Transform::transformPoint(Vec3 local) const {
  return position() + rotation().rotate(Vec3::scaled(local, lossyScale()));
}

void Transform::setPosition(Vec3 world) {
  const GameObject* p = owner ? owner->parent() : nullptr;
  if (!p) {
    localPosition = world;
    return;
  }
  const Transform& pt = p->transform();
  // Undoes transformPoint in reverse order: subtract the position, rotate back, then divide by the
  // scale. With that same parent, world x = 12 gives rel 2 and local 1.
  Vec3 rel = pt.rotation().inverse().rotate(world - pt.position());
  Vec3 s = pt.lossyScale();
  // An axis scaled to 0 has no inverse, so its local coordinate becomes 0 instead of infinity.
  localPosition = {s.x != 0 ? rel.x / s.x : 0, s.y != 0 ? rel.y / s.y : 0, s.z != 0 ? rel.z / s.z : 0};
}

Quat Transform::rotation() const {
  const GameObject* p = owner ? owner->parent() : nullptr;
  return p ? p->transform().rotation() * localRotation : localRotation;
}

void Transform::setRotation(Quat world) {
  const GameObject* p = owner ? owner->parent() : nullptr;
  localRotation = p ? p->transform().rotation().inverse() * world : world;
}

Vec3 Transform::lossyScale() const {
  const GameObject* p = owner ? owner->parent() : nullptr;
  // Scales multiply axis by axis, without regard to the rotations between them.
  return p ? Vec3::scaled(p->transform().lossyScale(), localScale) : localScale;
}

// ---------------------------------------------------------------- object

GameObject::GameObject(App& app, uint64_t id, std::string name) : app_(&app), id_(id), name_(std::move(name)) {}

GameObject::~GameObject() = default;

void GameObject::setTag(std::string tag) {
  if (tag == tag_) return;
  // Runs while tag_ still holds the old value, so the App gets both tags.
  app_->retag(*this, tag_, tag);
  tag_ = std::move(tag);
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->activeSelf_) return false;
  return true;
}

void GameObject::setActive(bool active) {
  if (active == activeSelf_) return;
  // Under an inactive ancestor the subtree stays inactive either way, so only the flag changes and
  // the App is not told.
  const bool parentActive = !parent_ || parent_->activeInHierarchy();
  activeSelf_ = active;
  if (parentActive) app_->activationChanged(*this, active);
}

GameObject* GameObject::root() {
  GameObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

void GameObject::setParent(GameObject* parent, bool keepWorld) {
  if (parent == parent_ || parent == this) return;
  // The world pose depends on the parent, so it must be read before parent_ changes.
  const Vec3 worldPos = transform_.position();
  const Quat worldRot = transform_.rotation();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  // Only position and rotation are restored; localScale stays as it was, so the world size follows
  // the new parent.
  if (keepWorld) {
    transform_.setPosition(worldPos);
    transform_.setRotation(worldRot);
  }
}

// Descends one name per path part, taking the first match in child order without backtracking:
// "A/B" fails if the first A has no B, even when a second A has one. An empty path gives nullptr.
GameObject* GameObject::findChild(std::string_view path) const {
  const GameObject* at = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const GameObject* next = nullptr;
    for (GameObject* c : at->children_)
      if (!c->destroyPending_ && c->name_ == part) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    at = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return at == this ? nullptr : const_cast<GameObject*>(at);
}

void GameObject::attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  // The owner is set and the component stored before the App hears of it, so the App can already
  // reach the object through it.
  c.object_ = this;
  components_.push_back(std::move(component));
  app_->componentAdded(c);
}

// ---------------------------------------------------------------- component

App& Component::app() const { return object_->app(); }
Transform& Component::transform() const { return object_->transform(); }

void Component::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  app().enabledChanged(*this);
}

bool Component::isActiveAndEnabled() const { return enabled_ && object_->activeInHierarchy(); }

RoutineHandle Component::startRoutine(Routine routine, std::string name) {
  return app().startRoutine(*this, std::move(routine), std::move(name));
}
void Component::stopRoutine(RoutineHandle handle) { app().stopRoutine(handle); }
void Component::stopRoutine(std::string_view name) { app().stopRoutines(*this, name); }
void Component::stopAllRoutines() { app().stopAllRoutines(*this); }
bool Component::isRunning(RoutineHandle handle) const { return app().routineRunning(handle); }

}  // namespace duelrun::engine
