/*
 * Forwards claims to the MPickUps beside it, looked up on each call; without one, the name reads
 * empty and the other calls do nothing.
 */
#include "race/pickup_claim.h"

#include "race/race_pickup.h"

namespace duelrun {

MPickUps* PickupClaimOf::pickup() const { return getComponent<MPickUps>(); }

const std::string& PickupClaimOf::PickerName() const {
  // Static because a reference to it is returned.
  static const std::string none;
  MPickUps* p = pickup();
  return p ? p->PickerName : none;
}

void PickupClaimOf::SetPickerName(const std::string& name) {
  if (MPickUps* p = pickup()) p->PickerName = name;
}

void PickupClaimOf::Picked() {
  if (MPickUps* p = pickup()) p->Picked();
}

}  // namespace duelrun
