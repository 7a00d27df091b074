// ChallangerWaitingBlock: on the challenger's waiting panel; while the panel is up the hub
// stays locked, so that nothing else starts a match under the waiting challenge.
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class ChallangerWaitingBlock : public engine::Component {
 public:
  void onEnable() override;
};

}  // namespace duelrun
