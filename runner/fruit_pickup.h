// PickUps: a fruit on the track. Switched on by the runner's touch, it plays its sound,
// and 0.2 s later pays its bonus score and stamina and disappears.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class PickUps : public engine::Component {
 public:
  struct Payout {
    const char* name;
    int bonus;
    float stamina;
  };
  static constexpr Payout kFruit[] = {{"Banana", 5, 0.3f}, {"Berry", 7, 0.35f}, {"Pine", 9, 0.4f}};
  // The payout of a fruit name; nullptr for an unknown one.
  static const Payout* payoutOf(const std::string& name);

  std::string Name;
  std::vector<engine::ClipRef> PickSFX;
  float Timer = 0;
  float MaxDuaration = 0.2f;
  bool Started = false;

  // A fruit once touched: its trigger goes off so it is not collected twice, and its
  // glow is removed.
  static void TakeOffTrack(engine::Component& fruit);

  void onEnable() override;
  void update() override;

 private:
  engine::AudioSource* audio_ = nullptr;
  bool collected_ = false;
};

}  // namespace duelrun
