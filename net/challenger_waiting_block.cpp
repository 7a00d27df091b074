#include "net/challenger_waiting_block.h"

#include "net/match_screens.h"

namespace duelrun {

void ChallangerWaitingBlock::onEnable() {
  engine::GameObject* holder = app().findWithTag("PNMUI");
  if (!holder) return;
  for (const auto& c : holder->components())
    if (auto* hub = dynamic_cast<MatchScreens*>(c.get()); hub && !c->destroyPending()) {
      hub->ButtonsController(0);
      return;
    }
}

}  // namespace duelrun
