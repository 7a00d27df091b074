/*
 * Locks the hub when the waiting panel appears and fills the panel's error box; whoever closes the
 * panel has to unlock the hub, as nothing here does.
 */
#include "net/challenger_waiting_block.h"

#include "net/match_screens.h"

namespace duelrun {

void ChallangerWaitingBlock::onEnable() {
  if (auto* hub = app().findComponentWithTag<MatchScreens>("PNMUI")) hub->ButtonsController(0);
}

void ShowChallengePanelError(engine::GameObject& panel, const std::string& message, std::function<void()> onOk) {
  if (engine::GameObject* error = panel.findChild("Error")) error->setActive(true);
  if (engine::GameObject* msg = panel.findChild("Error/BG/MSG"))
    if (auto* text = msg->getComponent<engine::Text>()) text->text = message;
  if (engine::GameObject* ok = panel.findChild("Error/BG/OKButton"))
    if (auto* button = ok->getComponent<engine::Button>()) {
      // Earlier handlers go first, or reopening the box would make one press run the old onOk as
      // well as the new.
      button->onClick.removeAll();
      button->onClick.add(std::move(onOk));
    }
}

}  // namespace duelrun
