/*
 * While Starter is set, takes each frame's time off LoadTime and shows the whole seconds, so 2.9
 * shows as 2.
 */
#include "race/countdown.h"

#include <string>

namespace duelrun {

void GameCountDown::update() {
  if (!Starter) return;
  LoadTime -= static_cast<float>(app().time().deltaTime());
  if (Countdowntimer_txt) Countdowntimer_txt->text = std::to_string(static_cast<int>(LoadTime));
}

}  // namespace duelrun
