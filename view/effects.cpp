#include "view/effects.h"

#include <algorithm>
#include <cmath>

namespace duelrun::view {

namespace {

constexpr float kPi = 3.14159265f;

// A fixed hash of an effect's object and a particle's number: the particle's own
// direction and size, the same in every run.
uint32_t mix(uint64_t object, int64_t n) {
  uint64_t h = object * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(n) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

float unit(uint32_t h, int which) { return static_cast<float>((h >> (which * 8)) & 0xFF) / 255.0f; }

ViewVec3 add(ViewVec3 a, float x, float y, float z) { return {a.x + x, a.y + y, a.z + z}; }

}  // namespace

// A continuous effect puffs every kPuffEvery seconds of game time; each puff rises,
// drifts back along the track and shrinks away over kPuffLife. A burst throws its
// particles out from its centre at once; they fall and shrink over its duration.
void Effects::emit(const EmitterView& e) {
  if (!e.burst) {
    const int64_t newest = static_cast<int64_t>(std::floor(e.time / kPuffEvery));
    const int64_t count = static_cast<int64_t>(kPuffLife / kPuffEvery);
    for (int64_t k = newest - count; k <= newest; ++k) {
      const float age = static_cast<float>(e.time - static_cast<double>(k) * kPuffEvery);
      if (age < 0 || age >= kPuffLife) continue;
      const float life = age / static_cast<float>(kPuffLife);
      const uint32_t h = mix(e.object, k);
      const float side = (unit(h, 0) - 0.5f) * e.size;
      const ViewVec3 p = add(e.position, side + side * life, 0.2f + age * (0.8f + unit(h, 1)), -age * (2 + 3 * unit(h, 2)));
      ViewColour c = e.colour;
      c.a *= 1 - life;
      frame_.particles.push_back({p, e.size * (0.25f + 0.2f * unit(h, 3)) * (1 - 0.6f * life), c});
    }
    return;
  }
  const float age = static_cast<float>(e.age), span = static_cast<float>(std::max(0.05, e.duration));
  if (age < 0 || age >= span) return;
  const float life = age / span;
  for (int i = 0; i < kBurstParticles; ++i) {
    const uint32_t h = mix(e.object, i);
    const float around = 2 * kPi * (static_cast<float>(i) + unit(h, 0)) / kBurstParticles;
    const float speed = e.size * (2 + 3 * unit(h, 1));
    const float rise = 3 + 4 * unit(h, 2);
    const ViewVec3 p = add(e.position, std::cos(around) * speed * age, 1 + rise * age - 6 * age * age,
                           std::sin(around) * speed * age * 0.5f);
    ViewColour c = e.colour;
    c.a *= 1 - life;
    frame_.particles.push_back({p, e.size * (0.2f + 0.15f * unit(h, 3)) * (1 - life), c});
  }
}

// A fruit pops the first frame it shows as touched: a ring of its colour and its value
// floating up, both fading out over kPopSeconds after it left the track.
void Effects::pops(const View& view) {
  for (const PickupView& p : view.pickups)
    if (pops_.count(p.object) == 0) pops_[p.object] = Pop{p.position, p.colour, p.value, clock_};
  for (auto it = pops_.begin(); it != pops_.end();) {
    const Pop& pop = it->second;
    const float age = static_cast<float>(clock_ - pop.start);
    if (age >= kPopSeconds) {
      it = pops_.erase(it);
      continue;
    }
    const float life = age / static_cast<float>(kPopSeconds);
    for (int i = 0; i < kPopParticles; ++i) {
      const float around = 2 * kPi * static_cast<float>(i) / kPopParticles;
      const float reach = 0.4f + 2.2f * std::sqrt(life);
      ViewColour c = pop.colour;
      c.a = 1 - life;
      frame_.particles.push_back(
          {add(pop.position, std::cos(around) * reach, std::sin(around) * reach * 0.8f, 0), 0.35f * (1 - life), c});
    }
    ViewColour gold{1, 0.86f, 0.2f, 1 - life * life};
    const float grow = std::min(1.0f, age / 0.12f);
    frame_.texts.push_back({add(pop.position, 0, 1 + 2.5f * life, 0), "+" + std::to_string(pop.value), gold, 0.6f + 0.5f * grow});
    ++it;
  }
}

// The own runner's hit: the frame a hit first shows starts the flash and the shake; it
// shakes in a fixed rhythm that dies away to nothing by kShakeSeconds.
void Effects::hit(const View& view) {
  bool shown = false;
  for (const FigureView& f : view.figures)
    if (!f.signals.streamed && (f.signals.collided || f.signals.hitPlaying || f.signals.afterHit)) shown = true;
  if (shown && !hitShown_) hitStart_ = clock_;
  hitShown_ = shown;
  const float age = static_cast<float>(clock_ - hitStart_);
  if (age < 0) return;
  if (age < kFlashSeconds) frame_.flash = 1 - age / static_cast<float>(kFlashSeconds);
  if (age < kShakeSeconds) {
    const float fade = 1 - age / static_cast<float>(kShakeSeconds);
    const float amount = kShakeSize * fade * fade;
    frame_.shake = {amount * std::sin(age * 71.0f), amount * std::sin(age * 53.0f + 1.3f), 0};
  }
}

void Effects::boost(const View& view) {
  bool on = false;
  for (const FigureView& f : view.figures)
    if (!f.signals.streamed && f.boosting) on = true;
  const float dt = static_cast<float>(std::clamp(clock_ - lastClock_, 0.0, 0.1));
  boost_ = on ? std::min(1.0f, boost_ + dt * 4) : std::max(0.0f, boost_ - dt * 3);
  frame_.boost = boost_;
  frame_.widen = 1 + kBoostWiden * boost_;
}

const EffectFrame& Effects::update(const View& view) {
  clock_ = view.clock;
  if (lastClock_ < 0) lastClock_ = clock_;
  frame_ = EffectFrame{};
  for (const EmitterView& e : view.emitters) emit(e);
  pops(view);
  hit(view);
  boost(view);
  lastClock_ = clock_;
  return frame_;
}

}  // namespace duelrun::view
