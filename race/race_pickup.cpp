/*
 * Pays a fruit's bonus and stamina to this phone's runner once, then has the fruit removed. awake
 * makes sure of the claim component, onEnable does its setup a single time, and Picked pays before
 * it calls DestroyFruit.
 */
#include "race/race_pickup.h"

#include "net/match_manager.h"
#include "race/networked_runner.h"
#include "race/pickup_claim.h"
#include "race/race_level_manager.h"
#include "race/room_objects.h"
#include "runner/fruit_pickup.h"

namespace duelrun {

void MPickUps::awake() {
  if (!getComponent<PickupClaimOf>()) gameObject().addComponent<PickupClaimOf>();
}

void MPickUps::onEnable() {
  if (setUp_) return;
  setUp_ = true;
  PickerName = "MP";
  audio_ = getComponent<engine::AudioSource>();
  PickUps::TakeOffTrack(*this);
  NM = NetworkManager::NM(app());
}

void MPickUps::Picked() {
  // Every step the runner stayed in the fruit sent a claim; only the first may pay.
  if (paid_) return;
  paid_ = true;
  if (const PickUps::Payout* pay = PickUps::payoutOf(Name)) {
    engine::GameObject* holder = app().findWithTag("MGLM");
    if (auto* level = holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr) {
      level->BonasScore += pay->bonus;
      if (level->MyPlayer)
        if (auto* runner = level->MyPlayer->getComponent<MPC>()) runner->FCS(pay->stamina);
    }
  }
  DestroyFruit();
}

// Only the master destroys the room object itself. Another phone passes the view id to NM and
// switches its own component off.
void MPickUps::DestroyFruit() {
  if (NetworkedObjects::IsMasterClient(app())) {
    NetworkedObjects::Destroy(app(), &gameObject());
    return;
  }
  if (const NetworkView* view = NetworkedObjects::ViewOf(&gameObject()))
    if (NM) NM->VD(view->ViewId);
  setEnabled(false);
}

}  // namespace duelrun
