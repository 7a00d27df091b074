/*
 * Runs the waiting screen: enabling it picks a dance and a first tip, then starts a ticking
 * routine that changes the text and finally asks the account manager to restart.
 */
#include "account/waiting_screen.h"

#include "account/account_manager.h"

namespace duelrun {

// The upper bound must be exclusive, as the table's last index is 5.
std::string ErrorEater::Tips() { return kTips[app().random().range(0, 6)]; }
std::string ErrorEater::Cautions() { return kCautions[app().random().range(0, 5)]; }

void ErrorEater::onEnable() {
  startRoutine(ResetAll(), "ResetAll");
  app().time().setTimeScale(1);
  const int shown = app().random().range(0, 5);
  if (engine::GameObject* dances = gameObject().findChild("Dances"))
    for (size_t i = 0; i < dances->children().size(); ++i)
      dances->child(i)->setActive(static_cast<int>(i) == shown);
  if (OnlyOnce) {
    if (Title) Title->text = "Tips: ";
    if (Description) Description->text = Tips();
    OnlyOnce = false;
  }
}

engine::Routine ErrorEater::ResetAll() {
  for (;;) {
    co_await engine::WaitForSeconds(HeartSpeed);
    TimeTicks += 1;
    Maxtime -= HeartSpeed;
    if (Maxtime <= 0)
      if (engine::GameObject* holder = app().findWithTag("VNM"))
        if (auto* vnm = holder->getComponent<Vemi_Net_Manager>()) vnm->CleanRestart();
    // With the defaults, the first caution comes after 21 seconds, when Maxtime reaches 9, and
    // another after 5 more ticks.
    if (Maxtime <= 9 && TimeTicks > 4) {
      if (Title) Title->text = "Caution";
      if (Description) Description->text = Cautions();
      TimeTicks = 0;
    }
  }
}

}  // namespace duelrun
