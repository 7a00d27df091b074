// The window's effects, worked out from the views alone and never fed back: the puffs
// and bursts of the particle effects the scene shows, a pop with its floating score
// when a fruit is touched, a flash and a shake of the camera when the own runner is
// hit, speed lines and a wider view while it boosts. Particles are a pure function of
// their effect's clock and object; pops, the flash and the shake start on the frame
// clock when a view first shows them, so the same views always give the same frames.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "view/view.h"

namespace duelrun::view {

struct Particle {
  ViewVec3 position;
  float size = 0;  // world units across
  ViewColour colour;
};

struct FloatingText {
  ViewVec3 position;  // world point the text stands on
  std::string text;
  ViewColour colour;
  float scale = 1;  // of the base size, growing as it pops
};

struct EffectFrame {
  std::vector<Particle> particles;
  std::vector<FloatingText> texts;
  ViewVec3 shake;    // camera offset, world units
  float flash = 0;   // 0..1: strength of the hit's white-red flash over the screen
  float boost = 0;   // 0..1: eased in while the own runner boosts
  float widen = 1;   // factor on the field of view
};

class Effects {
 public:
  static constexpr double kPopSeconds = 0.9;
  static constexpr double kFlashSeconds = 0.25;
  static constexpr double kShakeSeconds = 0.45;
  static constexpr float kShakeSize = 0.35f;
  static constexpr float kBoostWiden = 0.1f;
  static constexpr double kPuffEvery = 0.05, kPuffLife = 0.55;
  static constexpr int kBurstParticles = 16, kPopParticles = 10;

  const EffectFrame& update(const View& view);
  const EffectFrame& frame() const { return frame_; }

 private:
  struct Pop {
    ViewVec3 position;
    ViewColour colour;
    int value = 0;
    double start = 0;
  };
  void emit(const EmitterView& e);
  void pops(const View& view);
  void hit(const View& view);
  void boost(const View& view);

  EffectFrame frame_;
  std::map<uint64_t, Pop> pops_;  // by fruit object
  double clock_ = 0, lastClock_ = -1;
  bool hitShown_ = false;
  double hitStart_ = -1e9;
  float boost_ = 0;
};

}  // namespace duelrun::view
