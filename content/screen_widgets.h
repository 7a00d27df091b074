// Small interface components of the content: pictures that follow what the game writes
// on the objects it switches, and a moving indicator on the frame clock.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun::content {

// The sprite that draws character n's figure, dark with a lock while it is locked.
std::string figureSprite(int character, bool locked = false);

// A character card in the characters panel. The panel tints the card's image white once
// it finds the character unlocked; the card shows the figure and hides its price then,
// and shows the locked figure with its price ("Price/Value") before.
class CharacterCard : public engine::Component {
 public:
  int character = 1;
  void lateUpdate() override { follow(); }
  void follow();
};

// One heart of a race health row. The level lights a heart by tinting its image white and
// puts it out with black; the heart draws "icon:heart" or "icon:heart_empty" to match, and
// its child "Icon" fills it in red or leaves it hollow.
class HealthHeart : public engine::Component {
 public:
  static constexpr engine::Colour kFull{0.93f, 0.2f, 0.25f, 1}, kEmpty{0.55f, 0.55f, 0.6f, 1};
  void lateUpdate() override { follow(); }
  void follow();
};

// In the unlock dialog: while the player's coins (the panel's coin count) fall short of
// the price, says how many are missing, so a refused unlock is never silent.
class UnlockShortfall : public engine::Component {
 public:
  void lateUpdate() override;
};

// Pulses its object's image and swings it sideways on the frame clock, so a wait shows
// that something is under way.
class WaitIndicator : public engine::Component {
 public:
  float swing = 40;      // pixels each side
  float period = 1.2f;   // seconds per swing
  void update() override;

 private:
  bool placed_ = false;
  float baseX_ = 0;
};

}  // namespace duelrun::content
