/*
 * Runs the character shop: the player steps through five characters and picks one to play as or
 * buys a locked one. CurrentSelectedCharacter is the 1-based character on view; the arrows move
 * it, and LoadCharacter then sets the buttons from the unlock flags kept in preferences. Those
 * flags come from the account record through UpdateData. A purchase goes from UnlockFunx to
 * RequestPurchase, and the net manager's Purchase event ends it in ConfirmPurchase.
 */
#include "menus/character_selection.h"

#include "account/account_manager.h"
#include "menus/hub.h"

namespace duelrun {

namespace {
constexpr const char* kFlags[5] = {"C1", "C2", "C3", "C4", "C5"};
}

int Chr_Selection_UI::PriceOf(int n) const {
  switch (n) {
    case 2: return C2;
    case 3: return C3;
    case 4: return C4;
    case 5: return C5;
    default: return 0;
  }
}

// Clears old handlers before adding the new one, because onEnable runs again at each showing and a
// second copy would make one click step twice.
void Chr_Selection_UI::rewire(engine::Ref<engine::Button>& button, void (Chr_Selection_UI::*handler)()) {
  if (!button) return;
  button->onClick.removeAll();
  button->onClick.add(*this, handler);
}

void Chr_Selection_UI::play(const engine::ClipRef& clip) {
  if (_MUI_) _MUI_->SFX_Funx(clip);
}

// n is 1-based while the array starts at 0: show(3) turns on index 2 and turns the other four off.
void Chr_Selection_UI::show(int n) {
  for (int i = 0; i < 5; ++i)
    if (Characters[static_cast<size_t>(i)]) Characters[static_cast<size_t>(i)]->setActive(i + 1 == n);
}

void Chr_Selection_UI::onEnable() {
  if (engine::GameObject* holder = app().findWithTag("VNM")) VNManager = holder->getComponent<Vemi_Net_Manager>();
  if (VNManager) {
    VNManager->Playerinfo();
    VNManager->Updates.subscribe(*this, [this](Vemi_Net_Manager& sender) { UpdateData(sender); });
  }
  rewire(Left, &Chr_Selection_UI::LeftBtn);
  rewire(Right, &Chr_Selection_UI::RightBtn);
  rewire(SelectBtn, &Chr_Selection_UI::SelectCHR);
  rewire(Unlock, &Chr_Selection_UI::UnlockFunx);
  rewire(ConfirmPurchaseBtn, &Chr_Selection_UI::RequestPurchase);
  rewire(exit_unlock_Panel, &Chr_Selection_UI::ExitUnlockFunx);
  if (engine::GameObject* hub = app().findWithTag("PNMUI")) _MUI_ = hub->getComponent<MultiplayerUI>();
  app().time().setTimeScale(1);
  CurrentReq = 0;
  const int stored = app().prefs().getInt("Selected_Character");
  // A stored 0 counts as no choice yet, so character 1 is shown.
  CurrentSelectedCharacter = stored == 0 ? 1 : stored;
  show(CurrentSelectedCharacter);
}

void Chr_Selection_UI::onDisable() {
  if (VNManager) VNManager->Updates.unsubscribe(this);
  show(1);
  if (engine::GameObject* hub = app().findWithTag("PNMUI"))
    if (auto* mui = hub->getComponent<MultiplayerUI>()) mui->LoadProfilePic();
}

void Chr_Selection_UI::UpdateData(Vemi_Net_Manager& vnm) {
  if (CoinVal) CoinVal->text = std::to_string(vnm.Coins);
  const std::string digits = std::to_string(vnm.CharacterUnlockValues);
  app().prefs().setInt("C1", 1);
  // Digit k belongs to character k + 1: 11010 stores C2=1, C3=0, C4=1, C5=0. A value without
  // exactly five digits locks characters 2 to 5.
  for (int k = 1; k < 5; ++k)
    app().prefs().setInt(kFlags[k], digits.size() == 5 ? digits[static_cast<size_t>(k)] - '0' : 0);
  LoadCharacter();
}

void Chr_Selection_UI::LoadCharacter() {
  const int n = CurrentSelectedCharacter;
  // Keeps the n - 1 lookups below inside their arrays.
  if (n < 1 || n > 5) return;
  if (Character_Name) Character_Name->text = kNames[n - 1];
  const bool unlocked = app().prefs().getInt(kFlags[n - 1]) == 1;
  if (unlocked) {
    if (auto& figure = Characters[static_cast<size_t>(n - 1)])
      if (auto* image = figure->getComponent<engine::Image>()) image->colour = {1, 1, 1, 1};
    // Stays off for the character already in use.
    if (SelectBtn) SelectBtn->interactable = n != app().prefs().getInt("Selected_Character");
    if (Unlock) Unlock->interactable = false;
  } else {
    if (SelectBtn) SelectBtn->interactable = false;
    if (Unlock) Unlock->interactable = true;
    CurrentReq = PriceOf(n);
  }
}

void Chr_Selection_UI::LeftBtn() {
  if (CurrentSelectedCharacter < 2) {
    play(ChangeCharacterError);
  } else {
    show(--CurrentSelectedCharacter);
    play(ChangeCharacter);
  }
  LoadCharacter();
}

void Chr_Selection_UI::RightBtn() {
  if (CurrentSelectedCharacter < static_cast<int>(Characters.size())) {
    show(++CurrentSelectedCharacter);
    play(ChangeCharacter);
  } else {
    play(ChangeCharacterError);
  }
  LoadCharacter();
}

void Chr_Selection_UI::SelectCHR() {
  app().prefs().setInt("Selected_Character", CurrentSelectedCharacter);
  if (SelectBtn) SelectBtn->interactable = false;
  play(SelectSFX);
}

void Chr_Selection_UI::UnlockFunx() {
  if (UnlockPanel) UnlockPanel->setActive(true);
  // With the arrows off, the character and the price in CurrentReq can't change while the panel is
  // open.
  for (auto* b : {&Left, &Right, &BTMM})
    if (*b) (*b)->interactable = false;
  if (UnlockCoinVal) UnlockCoinVal->text = std::to_string(CurrentReq);
  if (Unlock) Unlock->interactable = false;
  if (_MUI_) play(_MUI_->ButtonSfx_01);
}

void Chr_Selection_UI::RequestPurchase() {
  // The balance is read back from the coin label, so a missing label or non-numeric text counts as
  // 0. A balance equal to the price is enough.
  const int coins = CoinVal ? std::atoi(CoinVal->text.c_str()) : 0;
  if (coins < CurrentReq) {
    play(ErrorPurchased);
    return;
  }
  if (!VNManager) return;
  VNManager->UnlockCharacter(CurrentSelectedCharacter);
  VNManager->Purchase.subscribe(*this, [this](Vemi_Net_Manager& sender) { ConfirmPurchase(sender); });
}

void Chr_Selection_UI::ConfirmPurchase(Vemi_Net_Manager& sender) {
  ExitUnlockFunx();
  // Must follow ExitUnlockFunx, which turns Unlock on whatever the flags say; LoadCharacter then
  // sets it from the stored flag.
  LoadCharacter();
  play(UnlockCharacterSFX);
  sender.Purchase.unsubscribe(this);
}

void Chr_Selection_UI::ExitUnlockFunx() {
  for (auto* b : {&Left, &Right, &BTMM, &Unlock})
    if (*b) (*b)->interactable = true;
  if (UnlockPanel) UnlockPanel->setActive(false);
  if (_MUI_) play(_MUI_->ButtonSfx_02);
}

}  // namespace duelrun
