// IMNetwork: a swipe detector bound to one phone of the pair: on an object tagged "MP" it
// works only on the master phone, on "OP" only on the other. No taps and no boost; a
// swipe needs 20 pixels. The race runner reads IM, not this.
#pragma once

#include "net/network_view.h"
#include "platform/engine/app.h"
#include "runner/swipe_tracking.h"

namespace duelrun {

class IMNetwork : public engine::Component, public SwipeTracking {
 public:
  static constexpr float kSwipeThreshold = 20.0f;

  engine::Ref<NetworkView> PV;

  void start() override;
  void update() override;
};

}  // namespace duelrun
