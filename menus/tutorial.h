// Tutorial: the hub's one-time, nine-page walkthrough; finishing it stores
// "Starting_Tutorial" so that it never shows again.
#pragma once

#include <array>

#include "platform/engine/app.h"

namespace duelrun {

class MultiplayerUI;

class Tutorial : public engine::Component {
 public:
  // Entry i is the text for Tuts[i]. The limit of 9 in showPage and the last index of 8 in
  // MainFunx depend on this count.
  static constexpr const char* kPages[9] = {
      "Hi its a little 30 seconds tutorial about interface",
      "Endless is a offline game mode where you can practice and also can gain a little reward.",
      "Play with friend button is a self explanatory.",
      "Quick match button will start finding multiplayer match for you.",
      "Add friends by using their Id or name.",
      "Setting will help you to adjust volume,vibration etc.",
      "Its a global rank it will show you the best players of quillon.",
      ("Character selction will take you to characters place where you can select and unlock new player and even "
       "customize your player."),
      "Profile button will display your profile stats,Id etc.",
  };

  std::array<engine::Ref<engine::GameObject>, 9> Tuts;
  // -1 before the first page, 0 to 8 while a page is up, 9 once finished.
  int Now = -1;
  engine::Ref<engine::Text> DisplayTxt;
  engine::Ref<engine::Button> NextBtn, BackBtn;
  DUELRUN_WIDGET_FIELDS(Tutorial, DisplayTxt, NextBtn, BackBtn)
  engine::Ref<MultiplayerUI> MUI;

  void MainFunx();
  // Stops at page 0, where Back is hidden.
  void ReverseMainFunx();

  void start() override;
  // Drops the click handlers that start added to the buttons.
  void onDisable() override;

 private:
  // Shows one page and hides the rest; -1 hides them all and leaves the text as it was.
  void showPage(int page);
  void setCaption(const char* caption);
};

}  // namespace duelrun
