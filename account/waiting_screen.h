// ErrorEater: the waiting screen on the loading panel. It shows a tip, then cautions
// once the wait grows long, and after 30 seconds asks for a clean restart.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class ErrorEater : public engine::Component {
 public:
  static constexpr const char* kTips[6] = {
      "Player movements in game helps charging the boost more quickly.",
      "Double tab to activate Boost.",
      "Have patience whiles loadings.",
      "Match will be abandon if any player will leave within few seconds.",
      "During gameplay, minor network lag will not effect game at all.",
      "Loser will not get rewarded.",
  };
  static constexpr const char* kCautions[5] = {
      "Sometimes it takes more loading time then usual due to network problems.",
      "Your network is not responding well.",
      "Try to have patients.",
      "Runtime games needs good internet connection to play.",
      "Taking to long to load.",
  };

  engine::Ref<engine::Text> Title, Description;
  DUELRUN_WIDGET_FIELDS(ErrorEater, Title, Description)
  int Maxtime = 30;
  bool OnlyOnce = true;
  int HeartSpeed = 1;
  int TimeTicks = 1;

  std::string Tips();
  std::string Cautions();
  engine::Routine ResetAll();

  void onEnable() override;
  void onDisable() override { stopRoutine("ResetAll"); }
};

}  // namespace duelrun
