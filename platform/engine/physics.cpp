/*
 * Moves bodies, finds overlapping colliders and delivers the physics callbacks. A step first
 * integrates every active body, then tests pairs of colliders, pushing bodies out of solid
 * obstacles as it goes. Comparing the overlaps with contacts_ from the step before tells enters,
 * stays and exits apart. Callbacks run last, once contacts_ has been replaced, so they see the
 * finished positions of the step.
 */
#include "platform/engine/physics.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/app.h"

namespace duelrun::engine {

// ---------------------------------------------------------------- bodies and shapes

Vec3 RigidBody::position() const { return transform().position(); }

void RigidBody::setRotation(Quat rotation) { transform().setRotation(rotation); }

// The nearest body at or above the collider's object owns it, so colliders on child objects act as
// parts of one body.
RigidBody* Collider::attachedBody() const {
  for (GameObject* o = &gameObject(); o; o = o->parent())
    if (auto* b = o->getComponent<RigidBody>()) return b;
  return nullptr;
}

Bounds BoxCollider::bounds() const {
  const Transform& t = transform();
  Vec3 s = t.lossyScale();
  Vec3 c = t.position() + Vec3::scaled(center, s);
  // Rotation is left out, so the box stays aligned to the world axes. Absolute scales keep min
  // below max on a mirrored object.
  Vec3 half = Vec3::scaled(size, {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}) * 0.5f;
  return {c - half, c + half};
}

// The capsule stands upright along world y. halfLength covers the middle line without the round
// caps: height 2 and radius 0.5 give 0.5, and a height below the diameter gives 0, a sphere.
void CapsuleCollider::segment(Vec3& centre, float& halfLength, float& worldRadius) const {
  const Transform& t = transform();
  Vec3 s = t.lossyScale();
  centre = t.position() + Vec3::scaled(center, s);
  worldRadius = radius * std::max(std::fabs(s.x), std::fabs(s.z));
  const float h = height * std::fabs(s.y);
  halfLength = std::max(0.0f, h * 0.5f - worldRadius);
}

Bounds CapsuleCollider::bounds() const {
  Vec3 c;
  float half, r;
  segment(c, half, r);
  return {{c.x - r, c.y - half - r, c.z - r}, {c.x + r, c.y + half + r, c.z + r}};
}

// ---------------------------------------------------------------- overlap tests

namespace {

// Distance between two intervals, 0 when they meet: [0, 1] and [3, 4] give 2.
float gap(float aMin, float aMax, float bMin, float bMax) { return std::max({0.0f, bMin - aMax, aMin - bMax}); }

bool capsuleBox(const CapsuleCollider& cap, const Bounds& box) {
  Vec3 c;
  float half, r;
  cap.segment(c, half, r);
  if (r <= 0)  // a bare segment or point meets only the inside of the box
    return c.x > box.min.x && c.x < box.max.x && c.z > box.min.z && c.z < box.max.z && c.y - half < box.max.y &&
           c.y + half > box.min.y;
  const float dx = gap(c.x, c.x, box.min.x, box.max.x);
  const float dz = gap(c.z, c.z, box.min.z, box.max.z);
  const float dy = gap(c.y - half, c.y + half, box.min.y, box.max.y);
  // Strict, so a capsule that just touches the box does not overlap it.
  return dx * dx + dy * dy + dz * dz < r * r;
}

bool capsuleCapsule(const CapsuleCollider& a, const CapsuleCollider& b) {
  Vec3 ca, cb;
  float ha, hb, ra, rb;
  a.segment(ca, ha, ra);
  b.segment(cb, hb, rb);
  // Both capsules are upright, so the horizontal distance between their lines is the same at every
  // height and only y needs a gap.
  const float dx = ca.x - cb.x, dz = ca.z - cb.z;
  const float dy = gap(ca.y - ha, ca.y + ha, cb.y - hb, cb.y + hb);
  const float reach = ra + rb;
  return dx * dx + dy * dy + dz * dz < reach * reach;
}

bool boxBox(const Bounds& a, const Bounds& b) {
  // Strict on each axis: boxes that merely share a face do not overlap.
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
         b.min.z < a.max.z;
}

// A component whose destroy, or its object's or an ancestor's, is pending takes no part.
bool leaving(const Component& c) {
  if (c.destroyPending()) return true;
  for (const GameObject* o = &c.gameObject(); o; o = o->parent())
    if (o->destroyPending()) return true;
  return false;
}

}  // namespace

// Anything that is not a capsule is tested by its bounds.
bool Physics::overlaps(const Collider& a, const Collider& b) {
  const auto* ca = dynamic_cast<const CapsuleCollider*>(&a);
  const auto* cb = dynamic_cast<const CapsuleCollider*>(&b);
  if (ca && cb) return capsuleCapsule(*ca, *cb);
  if (ca) return capsuleBox(*ca, b.bounds());
  if (cb) return capsuleBox(*cb, a.bounds());
  return boxBox(a.bounds(), b.bounds());
}

// ---------------------------------------------------------------- the step

void Physics::ignoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a > 31 || b < 0 || b > 31) return;
  if (ignore) {
    // Each layer has a mask of 32 bits. Both directions are written, so layersIgnored answers the
    // same in either order: ignoring 3 and 5 sets bit 5 for layer 3 and bit 3 for layer 5.
    ignore_[a] |= 1u << b;
    ignore_[b] |= 1u << a;
  } else {
    ignore_[a] &= ~(1u << b);
    ignore_[b] &= ~(1u << a);
  }
}

bool Physics::layersIgnored(int a, int b) const {
  if (a < 0 || a > 31 || b < 0 || b > 31) return false;
  return (ignore_[a] >> b) & 1u;
}

// Drops the collider's contacts without an exit callback; if it overlaps again later, that counts
// as new.
void Physics::forget(uint64_t colliderId) {
  for (auto it = contacts_.begin(); it != contacts_.end();)
    it = (it->first.first == colliderId || it->first.second == colliderId) ? contacts_.erase(it) : std::next(it);
}

void Physics::pushOut(RigidBody& body, const Collider& mine, const Collider& other) {
  const Bounds a = mine.bounds(), b = other.bounds();
  // For each axis, the shorter of the two ways out: spans of 0 to 2 and 1.5 to 4 give 0.5.
  const float pen[3] = {std::min(a.max.x - b.min.x, b.max.x - a.min.x), std::min(a.max.y - b.min.y, b.max.y - a.min.y),
                        std::min(a.max.z - b.min.z, b.max.z - a.min.z)};
  int axis = 0;
  // The shallowest axis moves the body least; on a tie the earlier of x, y, z wins.
  for (int i = 1; i < 3; ++i)
    if (pen[i] < pen[axis]) axis = i;
  const float ca[3] = {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2, (a.min.z + a.max.z) / 2};
  const float cb[3] = {(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2, (b.min.z + b.max.z) / 2};
  // Points away from the other centre; equal centres push towards the positive side.
  const float dir = ca[axis] >= cb[axis] ? 1.0f : -1.0f;
  Transform& t = body.transform();
  Vec3 p = t.position();
  float* comp[3] = {&p.x, &p.y, &p.z};
  *comp[axis] += dir * pen[axis];
  t.setPosition(p);
  float* vel[3] = {&body.velocity.x, &body.velocity.y, &body.velocity.z};
  // Only the velocity into the other collider is lost.
  if (*vel[axis] * dir < 0) *vel[axis] = 0;
}

void Physics::step(double dtSeconds) {
  const float dt = static_cast<float>(dtSeconds);
  // Integration.
  for (RigidBody* body : app_.bodies()) {
    if (!body->gameObject().activeInHierarchy() || leaving(*body)) continue;
    Transform& t = body->transform();
    // The exchange clears the request, so it applies to one step only. Kinematic bodies take part
    // in this too.
    if (body->pendingRotation_) t.setRotation(*std::exchange(body->pendingRotation_, std::nullopt));
    Vec3 p = body->pendingPosition_ ? *std::exchange(body->pendingPosition_, std::nullopt) : t.position();
    if (!body->isKinematic) {
      // Velocity changes before position uses it: from rest, gravity of -10 over 0.02 s gives a
      // velocity of -0.2 and a move of -0.004.
      if (body->useGravity) body->velocity += gravity * dt;
      p += body->velocity * dt;
    }
    t.setPosition(p);
  }

  // Colliders taking part this step, and their bodies.
  struct Entry {
    Collider* collider;
    RigidBody* body;
  };
  std::vector<Entry> live;
  live.reserve(app_.colliders().size());
  for (Collider* c : app_.colliders())
    if (c->enabled() && !leaving(*c) && c->gameObject().activeInHierarchy())
      live.push_back({c, c->attachedBody()});

  std::map<std::pair<uint64_t, uint64_t>, bool> now;
  std::vector<Pair> enters, stays, collisions;
  for (size_t i = 0; i < live.size(); ++i) {
    // The first collider of a pair must have a body, so two colliders without one are never tested
    // against each other.
    if (!live[i].body) continue;
    for (size_t j = 0; j < live.size(); ++j) {
      if (i == j) continue;
      Entry& a = live[i];
      Entry& b = live[j];
      if (a.body == b.body) continue;
      // A pair of two moving colliders is visited once.
      if (b.body && j < i) continue;
      if (layersIgnored(a.collider->gameObject().layer(), b.collider->gameObject().layer())) continue;
      if (!overlaps(*a.collider, *b.collider)) continue;
      const bool trigger = a.collider->isTrigger || b.collider->isTrigger;
      // Only a non-kinematic body against a solid collider without a body is moved; two bodies
      // just report their collision. The push takes effect at once, so later pairs in this step
      // test the corrected position.
      if (!trigger && !b.body && !a.body->isKinematic) pushOut(*a.body, *a.collider, *b.collider);
      const uint64_t ia = a.collider->id(), ib = b.collider->id();
      // The smaller id goes first, so a pair keeps its key whichever collider comes up as a.
      const std::pair<uint64_t, uint64_t> key = ia < ib ? std::pair(ia, ib) : std::pair(ib, ia);
      now[key] = trigger;
      // contacts_ still holds the previous step here. Known trigger pairs become stays, while a
      // known solid pair reports nothing more.
      const bool known = contacts_.count(key) != 0;
      if (trigger)
        (known ? stays : enters).push_back({a.collider, b.collider, true});
      else if (!known)
        collisions.push_back({a.collider, b.collider, false});
    }
  }

  std::vector<Pair> exits;
  for (auto& [key, trigger] : contacts_) {
    // Solid contacts end silently; only those recorded as triggers give an exit.
    if (now.count(key) || !trigger) continue;
    Collider* a = nullptr;
    Collider* b = nullptr;
    for (auto& e : live) {
      if (e.collider->id() == key.first) a = e.collider;
      if (e.collider->id() == key.second) b = e.collider;
    }
    // Both colliders must still take part, so one that was disabled, deactivated or is being
    // destroyed causes no exit callback.
    if (a && b) exits.push_back({a, b, true});
  }
  contacts_ = std::move(now);

  // Deliver: receivers in creation order of their objects.
  struct Delivery {
    GameObject* receiver;
    Collider* other;
  };
  auto deliver = [&](const std::vector<Pair>& pairs, auto&& call) {
    std::vector<Delivery> out;
    for (const Pair& p : pairs) {
      // Each pair yields two deliveries, so both sides hear of it.
      out.push_back({&p.a->gameObject(), p.b});
      out.push_back({&p.b->gameObject(), p.a});
    }
    // The stable sort keeps the order in which pairs were found for deliveries to the same object.
    std::stable_sort(out.begin(), out.end(),
                     [](const Delivery& x, const Delivery& y) { return x.receiver->id() < y.receiver->id(); });
    for (const Delivery& d : out) {
      // An earlier callback may have destroyed either side, so both are checked again before each
      // delivery.
      if (!app_.alive(d.receiver->id()) || !app_.alive(d.other->id())) continue;
      // Works on a copy of the list, so components added by a callback do not disturb the loop or
      // receive this call.
      auto components = d.receiver->getComponents<Component>();
      for (Component* c : components)
        if (app_.alive(c->id())) app_.guarded("physics callback", [&] { call(*c, *d.other); });
    }
  };
  deliver(collisions, [](Component& c, Collider& other) { c.onCollisionEnter(Collision{&other, &other.gameObject()}); });
  deliver(enters, [](Component& c, Collider& other) { c.onTriggerEnter(other); });
  deliver(stays, [](Component& c, Collider& other) { c.onTriggerStay(other); });
  deliver(exits, [](Component& c, Collider& other) { c.onTriggerExit(other); });
}

}  // namespace duelrun::engine
