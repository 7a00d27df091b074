// The hub's share button and the notice shown after the player's id was copied.
// Sharing opens the phone's share sheet only when the player presses the button; a
// desktop has none, so there the text goes to the clipboard and a notice says so.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class share_button : public engine::Component {
 public:
  static constexpr const char* kStoreLink = "https://play.duelrun.example/store";
  static constexpr const char* kCopiedNotice = "Share text copied to the clipboard";

  std::string body = kStoreLink;
  std::string Copy_Notice_Template;  // the notice shown on a desktop

  void OnAndroidTextSharingClick();
  void OniOSTextSharingClick() {}
  static std::string ShareText();
  engine::Routine ShareRoutine();
};

// The copied-id notice's life: after MYlifeSpan seconds it counts down once; at 0 it
// frees the copy button and removes itself.
class LinkCopySRC : public engine::Component {
 public:
  int MYlifeSpan = 2;
  void start() override { startRoutine(Life()); }
  engine::Routine Life();
};

}  // namespace duelrun
