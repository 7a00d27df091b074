// ChallangerWaitingBlock: on the challenger's waiting panel; while the panel is up the hub
// stays locked, so that nothing else starts a match under the waiting challenge. Below it,
// the panel's error box: what it says and how it opens.
#pragma once

#include <functional>
#include <string>

#include "platform/engine/app.h"

namespace duelrun {

// The error box of the challenger's waiting panel ("Error/BG/MSG"), filled by the friend
// row that sent the challenge and by the match manager when the challenger's room is gone.
namespace ChallengePanelTexts {
// refused, busy, or the room to join is gone
inline constexpr const char* kRefused = "User busy or Denied your Request...";
// no answer before the row's countdown ran out
inline constexpr const char* kNotResponding = "User not responding...";
}  // namespace ChallengePanelTexts

class ChallangerWaitingBlock : public engine::Component {
 public:
  void onEnable() override;
};

// Opens the panel's error box with `message`; its OK button then runs `onOk` alone.
void ShowChallengePanelError(engine::GameObject& panel, const std::string& message, std::function<void()> onOk);

}  // namespace duelrun
