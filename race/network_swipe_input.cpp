/*
 * Start decides once, from role and tag, whether this detector runs; update then feeds input to
 * the swipe tracking.
 */
#include "race/network_swipe_input.h"

#include "race/room_objects.h"

namespace duelrun {

void IMNetwork::start() {
  PV = getComponent<NetworkView>();
  const bool master = NetworkedObjects::IsMasterClient(app());
  const std::string& tag = gameObject().tag();
  // Any other tag leaves it enabled on both phones.
  if ((master && tag == "OP") || (!master && tag == "MP")) setEnabled(false);
}

void IMNetwork::update() {
  follow(app().input());
  swipeBeyond(kSwipeThreshold);
}

}  // namespace duelrun
