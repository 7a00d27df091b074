// The kinematic physics layer: rigid bodies with gravity and velocity, capsule and
// box colliders, triggers, layers with an ignore matrix.
//
// Rules (tested in tests/engine/physics_test.cpp):
// - Each fixed step: bodies integrate (velocity += gravity * dt, then the position,
//   or the target of movePosition, advances by velocity * dt), then overlaps are found
//   by a discrete test.
// - A body overlapping a non-trigger collider that has no body of its own is pushed out
//   along the axis of least penetration and loses its velocity along that axis.
// - Collision enter is reported to both objects once per pair until they separate.
// - Triggers report enter, then stay on every later step while overlapping, then exit;
//   within one step all enters go out first, then stays, then exits. A trigger on a
//   body also meets other triggers. Switching a collider off or destroying it
//   reports no exit.
// - Callbacks go out in creation order of the receiving objects and reach every
//   component of the object, switched on or not.
// - Colliders use their object's world position and lossy scale; rotation is ignored
//   (boxes are axis-aligned, capsules stand upright). A capsule whose height is
//   below twice its radius is a sphere of that radius; one of radius 0 is a bare
//   segment (or point) that meets what it passes inside of.
// - A collider's body is the nearest RigidBody on its object or an ancestor; colliders
//   sharing a body never meet.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace duelrun::engine {

class RigidBody : public Component {
 public:
  Vec3 velocity;
  bool useGravity = true;
  bool isKinematic = false;  // kinematic bodies ignore gravity and velocity and are never pushed out

  // Moves the body to a world position at the next integration.
  void movePosition(Vec3 position) { pendingPosition_ = position; }
  void moveRotation(Quat rotation) { pendingRotation_ = rotation; }
  Vec3 position() const;
  void setRotation(Quat rotation);

 private:
  friend class Physics;
  std::optional<Vec3> pendingPosition_;
  std::optional<Quat> pendingRotation_;
};

// World-space axis-aligned bounds.
struct Bounds {
  Vec3 min, max;
};

class Collider : public Component {
 public:
  bool isTrigger = false;
  Vec3 center;
  // The body this collider moves with, if any.
  RigidBody* attachedBody() const;
  virtual Bounds bounds() const = 0;
};

class BoxCollider : public Collider {
 public:
  Vec3 size{1, 1, 1};
  Bounds bounds() const override;
};

// An upright capsule: a vertical segment swept by the radius.
class CapsuleCollider : public Collider {
 public:
  float radius = 0.5f;
  float height = 2.0f;
  Bounds bounds() const override;
  // The world segment's centre, half length (0 for a sphere) and radius.
  void segment(Vec3& centre, float& halfLength, float& worldRadius) const;
};

class App;

class Physics {
 public:
  explicit Physics(App& app) : app_(app) {}
  Vec3 gravity{0, -9.81f, 0};
  void ignoreLayerCollision(int a, int b, bool ignore = true);
  bool layersIgnored(int a, int b) const;

  // One fixed step: integration, then contacts and their callbacks.
  void step(double dt);
  // Forgets contact pairs that involve this collider without reporting an exit.
  void forget(uint64_t colliderId);

  static bool overlaps(const Collider& a, const Collider& b);

 private:
  struct Pair {
    Collider* a;
    Collider* b;
    bool trigger;
  };
  void pushOut(RigidBody& body, const Collider& mine, const Collider& other);

  App& app_;
  uint32_t ignore_[32] = {};
  // Contacts of the previous step, keyed by the two collider ids (smaller first).
  std::map<std::pair<uint64_t, uint64_t>, bool> contacts_;
};

}  // namespace duelrun::engine
