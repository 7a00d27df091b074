/*
 * Runs the incoming-challenge dialog from its opening to one of three ends: accepted, declined or
 * timed out. Each end destroys the dialog, but only declining and timing out unlock the hub.
 */
#include "net/challenge_dialog.h"

#include "net/match_manager.h"
#include "net/match_screens.h"

namespace duelrun {

void ChallangeTimeout::onEnable() {
  if (engine::GameObject* holder = app().findWithTag("PNM")) NM = holder->getComponent<NetworkManager>();
  MaxTime = kSeconds;
  CurrentCorotine = startRoutine(CountDown(), "CountDown");
  LockHub(true);
}

// The chat fills in Name after instantiating the dialog, so the message relies on start() running
// later than that.
void ChallangeTimeout::start() {
  if (Msg) Msg->text = Name + " Challanged You";
}

void ChallangeTimeout::LockHub(bool locked) {
  if (MatchScreens* hub = app().findComponentWithTag<MatchScreens>("PNMUI")) hub->ButtonsController(locked ? 0 : 1);
}

engine::Routine ChallangeTimeout::CountDown() {
  for (;;) {
    co_await engine::WaitForSeconds(1);
    MaxTime -= 1;
    if (Timer) Timer->text = std::to_string(MaxTime);
    if (MaxTime > 0) continue;
    LockHub(false);
    app().destroy(&gameObject());
    co_return;
  }
}

void ChallangeTimeout::Yes() {
  // The hub stays locked on acceptance, because joining the challenger's room is now under way.
  LockHub(true);
  if (NM) NM->AcceptChallange(RoomName);
  stopRoutine(CurrentCorotine);
  app().destroy(&gameObject());
}

void ChallangeTimeout::No() {
  if (NM) NM->DeclineChallange(OPID);
  LockHub(false);
  app().destroy(&gameObject());
}

}  // namespace duelrun
