// Chr_Selection_UI: the hub's character panel. Steps through the five characters,
// selects an unlocked one, and unlocks a locked one for coins through the account
// manager.
#pragma once

#include <array>
#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class Vemi_Net_Manager;
class MultiplayerUI;

class Chr_Selection_UI : public engine::Component {
 public:
  static constexpr const char* kNames[5] = {"Ash", "Lily", "Kai", "Jen", "Xinja"};

  // Counts from 1, so kNames and Characters are read at this value minus 1.
  int CurrentSelectedCharacter = 1;
  engine::Ref<engine::Text> Character_Name;
  std::array<engine::Ref<engine::GameObject>, 5> Characters;
  // BTMM gets no handler from this class; it is locked together with Left and Right while the
  // unlock panel is open.
  engine::Ref<engine::Button> Left, Right, BTMM;
  // This and _MUI_ are looked up by tag on enabling and may stay null: without _MUI_ the panel is
  // silent, without VNManager it cannot buy.
  engine::Ref<Vemi_Net_Manager> VNManager;
  engine::Ref<MultiplayerUI> _MUI_;
  engine::Ref<engine::Button> SelectBtn, Unlock, ConfirmPurchaseBtn;
  engine::Ref<engine::GameObject> UnlockPanel;
  engine::Ref<engine::Button> exit_unlock_Panel;
  engine::Ref<engine::Text> CoinVal, UnlockCoinVal;
  DUELRUN_WIDGET_FIELDS(Chr_Selection_UI, Character_Name, Left, Right, BTMM, SelectBtn, Unlock, ConfirmPurchaseBtn,
      exit_unlock_Panel, CoinVal, UnlockCoinVal)
  int CurrentReq = 0;
  // Coin prices of characters 2 to 5; PriceOf gives 0 for any other number. A price of 0 passes
  // the coin check even with an empty balance.
  int C2 = 0, C3 = 9500, C4 = 21000, C5 = 24000;
  engine::ClipRef ChangeCharacter, ChangeCharacterError, SelectSFX, UnlockCharacterSFX, ErrorPurchased;

  void UpdateData(Vemi_Net_Manager& sender);
  void LoadCharacter();
  void LeftBtn();
  void RightBtn();
  void SelectCHR();
  void UnlockFunx();
  void RequestPurchase();
  // Runs on the manager's Purchase event and drops its own subscription, so the next
  // RequestPurchase subscribes afresh.
  void ConfirmPurchase(Vemi_Net_Manager& sender);
  void ExitUnlockFunx();

  // The price of character n (1..5).
  int PriceOf(int n) const;

  void onEnable() override;
  void onDisable() override;

 private:
  void play(const engine::ClipRef& clip);
  void show(int n);
  void rewire(engine::Ref<engine::Button>& button, void (Chr_Selection_UI::*handler)());
};

}  // namespace duelrun
