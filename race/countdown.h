// GameCountDown: a seconds countdown in a text widget, running while Starter is set.
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class GameCountDown : public engine::Component {
 public:
  float LoadTime = 0;
  bool Starter = false;
  engine::Ref<engine::Text> Countdowntimer_txt;
  DUELRUN_WIDGET_FIELDS(GameCountDown, Countdowntimer_txt)

  void update() override;
};

}  // namespace duelrun
