// ChallangeTimeout: the incoming-challenge dialog, "<name> Challanged You" with a 10-second
// countdown, Yes and No. It locks the hub while it is up. Letting it run out sends nothing:
// the challenger gives up on its own clock.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class NetworkManager;

class ChallangeTimeout : public engine::Component {
 public:
  static constexpr int kSeconds = 10;

  int MaxTime = kSeconds;
  engine::Ref<engine::Text> Msg;
  std::string Name;
  std::string OPID;
  std::string RoomName;
  engine::Ref<NetworkManager> NM;
  engine::RoutineHandle CurrentCorotine;
  engine::Ref<engine::Text> Timer;
  DUELRUN_WIDGET_FIELDS(ChallangeTimeout, Msg, Timer)

  void Yes();
  void No();

  void onEnable() override;
  void start() override;

 private:
  engine::Routine CountDown();
  void LockHub(bool locked);
};

}  // namespace duelrun
