/*
 * On waking, this does nothing without a network manager; otherwise it restores normal time speed
 * before requesting the player record.
 */
#include "content/hub_stand_in.h"

#include "account/account_manager.h"

namespace duelrun::content {

void HubStandIn::awake() {
  auto& vnm = Vemi_Net_Manager::VNM(app());
  if (!vnm) return;
  vnm->Create_PNM_Instance();
  app().time().setTimeScale(1);
  vnm->Playerinfo();
}

}  // namespace duelrun::content
