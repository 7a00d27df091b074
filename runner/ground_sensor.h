// GroundSensor: a trigger on a child of the runner that tells its parent's runner
// whether it stands on a collider tagged "Ground".
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class GroundSensor : public engine::Component {
 public:
  void onTriggerEnter(engine::Collider& other) override;
  void onTriggerStay(engine::Collider& other) override;
  void onTriggerExit(engine::Collider& other) override;

 private:
  void report(bool onGround);
};

}  // namespace duelrun
