// The figures' joints are a small tree: hips, then the torso with the head and arms
// above, the legs below. A pose turns each joint; the pieces hang off the joints; the
// whole is set down so its lowest point rests on the ground (or kept at the hips'
// standing height in the air) and, for a roll, turned about its own middle.
#include "view/figure/figure.h"

#include <algorithm>
#include <cmath>

namespace duelrun::figure {

namespace {

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }

Vec apply(const Frame& f, Vec v) { return f.x * v.x + f.y * v.y + f.z * v.z; }
Frame operator*(const Frame& a, const Frame& b) { return {apply(a, b.x), apply(a, b.y), apply(a, b.z)}; }

// Right-handed turns about the runner's axes.
Frame aboutX(float a) { return {{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}; }
Frame aboutY(float a) { return {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}; }
Frame aboutZ(float a) { return {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}; }

constexpr float kAnkle = 0.16f;  // ankle joint above the sole
constexpr float kNeck = 0.18f;
constexpr float kPelvis = 0.1f;  // hip joints below the torso's foot

constexpr Rgb kWhite{0.95f, 0.95f, 0.93f};

// Character number - 1. The shirt colours are those of the characters' cards.
const Build kBuilds[5] = {
    // Ash: the all-rounder in an orange hoodie, cap on backwards.
    {"Ash", 1.25f, 1.25f, 1.75f, 0.5f, 0.66f, 0.3f, 0.62f, 0.2f, 0.25f, {0.93f, 0.74f, 0.6f}, {0.36f, 0.22f, 0.12f},
     {0.95f, 0.45f, 0.2f}, {0.2f, 0.26f, 0.45f}, kWhite, {0.85f, 0.3f, 0.1f}, Accessory::Cap},
    // Lily: tall and slim, a long golden ponytail with a bow.
    {"Lily", 1.36f, 1.36f, 1.66f, 0.46f, 0.52f, 0.24f, 0.5f, 0.16f, 0.2f, {0.96f, 0.8f, 0.7f}, {0.95f, 0.78f, 0.3f},
     {0.9f, 0.35f, 0.7f}, {0.95f, 0.88f, 0.95f}, {0.6f, 0.2f, 0.5f}, {0.55f, 0.1f, 0.45f}, Accessory::Ponytail},
    // Kai: broad and heavy, a big yellow backpack.
    {"Kai", 1.14f, 1.16f, 1.86f, 0.52f, 0.82f, 0.36f, 0.74f, 0.26f, 0.31f, {0.75f, 0.55f, 0.4f}, {0.1f, 0.08f, 0.07f},
     {0.2f, 0.6f, 0.95f}, {0.35f, 0.33f, 0.3f}, {0.2f, 0.2f, 0.22f}, {0.98f, 0.8f, 0.15f}, Accessory::Backpack},
    // Jen: small and quick, big head, red headphones.
    {"Jen", 1.08f, 1.1f, 1.52f, 0.56f, 0.56f, 0.26f, 0.56f, 0.17f, 0.22f, {0.88f, 0.66f, 0.5f}, {0.12f, 0.1f, 0.1f},
     {0.35f, 0.8f, 0.35f}, {0.14f, 0.14f, 0.16f}, {0.9f, 0.2f, 0.2f}, {0.92f, 0.16f, 0.18f}, Accessory::Headphones},
    // Xinja: long-limbed, dark suit, a red headband with trailing tails.
    {"Xinja", 1.32f, 1.32f, 1.8f, 0.45f, 0.6f, 0.28f, 0.52f, 0.16f, 0.2f, {0.85f, 0.68f, 0.55f}, {0.08f, 0.06f, 0.1f},
     {0.55f, 0.35f, 0.9f}, {0.2f, 0.14f, 0.3f}, {0.12f, 0.1f, 0.14f}, {0.92f, 0.12f, 0.16f}, Accessory::Headband},
};

class Builder {
 public:
  explicit Builder(std::vector<Piece>& out) : out_(out) {}
  void box(Vec centre, const Frame& axes, Vec size, Rgb colour) { out_.push_back({Solid::Box, centre, axes, size, colour}); }
  // A rounded limb from `from` along `axes.y` for `length`, its caps reaching past both ends.
  void limb(Vec from, const Frame& axes, float length, float radius, Rgb colour) {
    out_.push_back({Solid::Capsule, from + axes.y * (length / 2), axes, {2 * radius, length + 2 * radius, 2 * radius}, colour});
  }
  void ball(Vec centre, float radius, const Frame& axes, Rgb colour) {
    out_.push_back({Solid::Sphere, centre, axes, {2 * radius, 2 * radius, 2 * radius}, colour});
  }

 private:
  std::vector<Piece>& out_;
};

// Limbs point down their frame's -y; turn them so that +y runs from joint to tip.
Frame downwards(const Frame& f) { return {f.x * -1.0f, f.y * -1.0f, f.z}; }

void accessory(const Build& b, Builder& add, Vec head, const Frame& h, Vec chest, const Frame& t) {
  const float r = b.headRadius;
  switch (b.accessory) {
    case Accessory::Cap:
      add.box(head + apply(h, {0, 0.68f * r, -0.04f * r}), h, {2.1f * r, 0.74f * r, 2.1f * r}, b.accent);
      add.box(head + apply(h, {0, 0.42f * r, -1.15f * r}), h, {1.5f * r, 0.1f, 0.9f * r}, b.accent);
      break;
    case Accessory::Ponytail: {
      const Frame tail = h * aboutX(0.45f);
      add.ball(head + apply(h, {0, 0.35f * r, -0.95f * r}), 0.3f * r, h, b.accent);
      add.limb(head + apply(h, {0, 0.3f * r, -1.05f * r}), downwards(tail), 1.6f * r, 0.28f * r, b.hair);
      break;
    }
    case Accessory::Backpack:
      add.box(chest + apply(t, {0, -0.05f, -(b.torsoDepth / 2 + 0.28f)}), t,
              {1.25f * b.shoulderHalfWidth, 0.62f * b.torso, 0.56f}, b.accent);
      add.box(chest + apply(t, {0, 0.22f * b.torso, -(b.torsoDepth / 2 + 0.58f)}), t,
              {1.0f * b.shoulderHalfWidth, 0.12f * b.torso, 0.12f}, b.bottom);
      break;
    case Accessory::Headphones:
      add.box(head + apply(h, {0, 1.02f * r, 0}), h, {2.1f * r, 0.14f, 0.3f * r}, b.accent);
      for (float side : {-1.0f, 1.0f}) {
        add.box(head + apply(h, {side * 1.0f * r, 0.55f * r, 0}), h, {0.14f, 0.9f * r, 0.22f * r}, b.accent);
        add.box(head + apply(h, {side * 1.02f * r, 0, 0}), h, {0.3f * r, 0.75f * r, 0.75f * r}, b.accent);
      }
      break;
    case Accessory::Headband:
      add.box(head + apply(h, {0, 0.3f * r, 0}), h, {2.12f * r, 0.36f * r, 2.12f * r}, b.accent);
      for (float side : {-1.0f, 1.0f}) {
        const Frame tail = h * aboutX(-0.5f) * aboutZ(side * 0.25f);
        add.box(head + apply(h, {side * 0.2f * r, 0.3f * r, -1.05f * r}) + apply(tail, {0, 0, -0.6f * r}), tail,
                {0.22f * r, 0.2f * r, 1.3f * r}, b.accent);
      }
      break;
  }
}

}  // namespace

const Build& character(int number) { return kBuilds[(number >= 1 && number <= 5) ? number - 1 : 0]; }

Pose Pose::blend(const Pose& a, const Pose& b, float t) {
  auto mix = [t](float x, float y) { return x + (y - x) * t; };
  Pose p;
  p.bodyPitch = mix(a.bodyPitch, b.bodyPitch);
  p.bodyLean = mix(a.bodyLean, b.bodyLean);
  p.torsoPitch = mix(a.torsoPitch, b.torsoPitch);
  p.torsoTwist = mix(a.torsoTwist, b.torsoTwist);
  p.headPitch = mix(a.headPitch, b.headPitch);
  for (int i = 0; i < 2; ++i) {
    p.shoulder[i] = mix(a.shoulder[i], b.shoulder[i]);
    p.armOut[i] = mix(a.armOut[i], b.armOut[i]);
    p.elbow[i] = mix(a.elbow[i], b.elbow[i]);
    p.hip[i] = mix(a.hip[i], b.hip[i]);
    p.hipOut[i] = mix(a.hipOut[i], b.hipOut[i]);
    p.knee[i] = mix(a.knee[i], b.knee[i]);
  }
  p.spin = mix(a.spin, b.spin);
  p.grounded = mix(a.grounded, b.grounded);
  p.lift = mix(a.lift, b.lift);
  return p;
}

float Figure::standingHeight() const { return bounds(pieces(Pose{})).height(); }

std::vector<Piece> Figure::pieces(const Pose& pose) const {
  const Build& b = build_;
  std::vector<Piece> out;
  out.reserve(24);
  Builder add(out);

  const float hipHeight = kAnkle + b.lowerLeg + b.upperLeg;
  const Vec hips{0, hipHeight, 0};
  const Frame body = aboutZ(-pose.bodyLean) * aboutX(pose.bodyPitch);
  const Frame torso = body * aboutX(pose.torsoPitch) * aboutY(pose.torsoTwist);

  // Pelvis, waist and chest: the chest wider than the waist gives the figure shoulders.
  const Vec waistFoot = hips + apply(body, {0, kPelvis, 0});
  add.box(hips + apply(body, {0, kPelvis * 0.5f, 0}), body,
          {2 * (b.hipHalfWidth + b.legRadius), 0.5f, b.torsoDepth}, b.bottom);
  add.box(waistFoot + apply(torso, {0, 0.2f * b.torso, 0}), torso,
          {1.5f * b.shoulderHalfWidth, 0.42f * b.torso, b.torsoDepth * 0.9f}, b.top);
  const Vec chest = waistFoot + apply(torso, {0, 0.68f * b.torso, 0});
  add.box(chest, torso, {2 * b.shoulderHalfWidth, 0.64f * b.torso, b.torsoDepth}, b.top);

  const Vec neck = waistFoot + apply(torso, {0, b.torso, 0});
  const Frame head = torso * aboutX(pose.headPitch);
  add.limb(neck - apply(torso, {0, 0.1f, 0}), torso, kNeck + 0.1f, 0.42f * b.headRadius, b.skin);
  const Vec headCentre = neck + apply(head, {0, kNeck + b.headRadius, 0});
  add.ball(headCentre, b.headRadius, head, b.skin);
  // Hair covers the back and the top; the face stays bare.
  add.ball(headCentre + apply(head, {0, 0.1f * b.headRadius, -0.16f * b.headRadius}), 0.97f * b.headRadius, head, b.hair);
  accessory(b, add, headCentre, head, chest, torso);

  const float upperArm = 0.6f * b.torso, lowerArm = 0.55f * b.torso;
  for (int i = 0; i < 2; ++i) {
    const float side = i == 0 ? -1.0f : 1.0f;
    const Vec shoulder = waistFoot + apply(torso, {side * (b.shoulderHalfWidth + 0.5f * b.armRadius), b.torso - 1.2f * b.armRadius, 0});
    const Frame upper = torso * aboutZ(side * pose.armOut[i]) * aboutX(-pose.shoulder[i]);
    add.limb(shoulder, downwards(upper), upperArm, b.armRadius, b.top);
    const Vec elbow = shoulder - upper.y * upperArm;
    const Frame lower = upper * aboutX(-pose.elbow[i]);
    add.limb(elbow, downwards(lower), lowerArm, 0.9f * b.armRadius, b.skin);
    add.ball(elbow - lower.y * (lowerArm + 0.2f), 1.25f * b.armRadius, lower, b.skin);

    const Vec hip = hips + apply(body, {side * b.hipHalfWidth, 0, 0});
    const Frame thigh = body * aboutZ(side * pose.hipOut[i]) * aboutX(-pose.hip[i]);
    add.limb(hip, downwards(thigh), b.upperLeg, b.legRadius, b.bottom);
    const Vec knee = hip - thigh.y * b.upperLeg;
    const Frame shin = thigh * aboutX(pose.knee[i]);
    add.limb(knee, downwards(shin), b.lowerLeg, 0.88f * b.legRadius, b.bottom);
    const Vec ankle = knee - shin.y * b.lowerLeg;
    add.box(ankle + apply(shin, {0, -0.5f * kAnkle, 0.22f}), shin, {2.3f * b.legRadius, 0.3f, 0.85f}, b.shoes);
  }

  // Roll, then set down.
  if (pose.spin != 0) {
    const Bounds before = bounds(out);
    const Vec pivot{0, (before.min.y + before.max.y) / 2, (before.min.z + before.max.z) / 2};
    const Frame turn = aboutZ(-pose.spin);
    for (Piece& p : out) {
      p.centre = pivot + apply(turn, p.centre - pivot);
      p.axes = turn * p.axes;
    }
  }
  const float lowest = bounds(out).min.y;
  const float drop = pose.grounded * -lowest + pose.lift;
  for (Piece& p : out) p.centre.y += drop;
  return out;
}

Bounds Figure::bounds(const std::vector<Piece>& pieces) {
  Bounds b{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
  auto take = [&b](Vec p, float r) {
    b.min = {std::min(b.min.x, p.x - r), std::min(b.min.y, p.y - r), std::min(b.min.z, p.z - r)};
    b.max = {std::max(b.max.x, p.x + r), std::max(b.max.y, p.y + r), std::max(b.max.z, p.z + r)};
  };
  for (const Piece& p : pieces) {
    switch (p.solid) {
      case Solid::Box:
        for (float i : {-0.5f, 0.5f})
          for (float j : {-0.5f, 0.5f})
            for (float k : {-0.5f, 0.5f})
              take(p.centre + p.axes.x * (i * p.size.x) + p.axes.y * (j * p.size.y) + p.axes.z * (k * p.size.z), 0);
        break;
      case Solid::Capsule: {
        const float r = p.size.x / 2, half = std::max(0.0f, p.size.y / 2 - r);
        take(p.centre + p.axes.y * half, r);
        take(p.centre - p.axes.y * half, r);
        break;
      }
      case Solid::Sphere: take(p.centre, p.size.x / 2); break;
    }
  }
  return b;
}

}  // namespace duelrun::figure
