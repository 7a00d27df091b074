// ErrorFuntions: the message and OK button of an error console panel (both forms).
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class ErrorFuntions : public engine::Component {
 public:
  engine::Ref<engine::Text> ErrorValue;
  engine::Ref<engine::Button> OK_Btn;
  DUELRUN_WIDGET_FIELDS(ErrorFuntions, ErrorValue, OK_Btn)

  void ManualStart(const std::string& ErrorMessage);
  // Lets the game run again; in the boot scene the player may touch to start again,
  // anywhere else the account manager restarts cleanly.
  void OKFunx();
};

}  // namespace duelrun
