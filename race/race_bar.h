// _RaceBar_: the tug bar of the race interface. Shows the gap between this phone's own
// runner and the copy of the opponent's, warns when the own runner falls behind, and calls
// the race for the opponent when it falls more than 40.2 units behind.
#pragma once

#include <array>

#include "platform/engine/app.h"

namespace duelrun {

class NetworkManager;

class _RaceBar_ : public engine::Component {
 public:
  static constexpr engine::Colour kGreen{0, 1, 0, 1};
  static constexpr engine::Colour kYellow{1, 0.92f, 0.016f, 1};
  static constexpr engine::Colour kRed{1, 0, 0, 1};

  engine::Ref<engine::GameObject> MP;
  engine::Ref<engine::GameObject> OP;
  engine::Ref<NetworkManager> NM;
  engine::Ref<engine::Image> ColorBarImage;
  DUELRUN_WIDGET_FIELDS(_RaceBar_, ColorBarImage)
  std::array<engine::Ref<engine::GameObject>, 5> MPS, OPS;
  engine::Ref<engine::GameObject> MP2D, OP2D;
  engine::ClipRef HeartBeat;
  float EngineSpeed = 0.1f;
  std::int32_t Iteration = 0;
  float HeartBeatIntervalCounter = 0;

  void GetPlayers();
  void LoadCharacters();
  void CheckWinning(float Distance);
  engine::Colour ChangeColorBar(float Distance);
  void Constrains();
  void SFX_Funx(const engine::ClipRef& Xclip);
  engine::Routine UpdateEngine();

  void onEnable() override;
  void onDisable() override;
};

}  // namespace duelrun
