/*
 * Drives the main menu: it opens one panel at a time, shows the player's record, and handles
 * settings, the privacy prompt and friend requests. awake wires the buttons and subscribes to the
 * net manager, whose Updates event brings fresh data to UpdateData. Panel handlers mostly go
 * through open and close, which keep the panel, the menu buttons and the click sound in step. A
 * friend request runs from Add_Friend through AFExecutioner and ADDFRIENDPF to AddedResponse. The
 * chosen character and the unlock flags live in preferences, which the character shop shares.
 */
#include "menus/hub.h"

#include <nlohmann/json.hpp>

#include "account/account_manager.h"
#include "account/stored_volume.h"
#include "account/vibration.h"
#include "audio_ads/ad_front.h"
#include "game/scene_index.h"
#include "platform/backend/backend_client.h"
#include "platform/engine/utf8.h"
#include "protocol/backend/answer_keys.h"
#include "protocol/backend/function_names.h"

namespace duelrun {

namespace {

void setText(engine::Ref<engine::Text>& t, const std::string& value) {
  if (t) t->text = value;
}

void setInteractable(engine::Ref<engine::Button>& b, bool on) {
  if (b) b->interactable = on;
}

}  // namespace

// ---------------------------------------------------------------- creation

void MultiplayerUI::awake() {
  if (engine::GameObject* holder = app().findWithTag("VNM")) VNManager = holder->getComponent<Vemi_Net_Manager>();
  if (VNManager) VNManager->Create_PNM_Instance();
  app().time().setTimeScale(1);
  if (VNManager) {
    VNManager->Playerinfo();
    VNManager->Updates.subscribe(*this, [this](Vemi_Net_Manager& sender) { UpdateData(sender); });
  }
  ActivatePanel(0);
  ButtonsController(1);
  Btn_activated = true;

  wire(Setting_btn, &MultiplayerUI::ActivateSettings);
  wire(SettingExitBtn, &MultiplayerUI::CloseSettings);
  wire(Globalrank_btn, &MultiplayerUI::ActivateGlobalRank);
  wire(ExitGR, &MultiplayerUI::CloseGlobalRank);
  wire(Profile_btn, &MultiplayerUI::Active_profile_Panel);
  wire(ExitPlayerProfile, &MultiplayerUI::Close_Profile_Panel);
  wire(Character_selection_btn, &MultiplayerUI::ActivateCharacterSelction);
  wire(CharacterSelectionExitBtn, &MultiplayerUI::CloseCharacterSelection);
  wire(Endless_btn, &MultiplayerUI::StartEndless);
  wire(Add_friend_btn, &MultiplayerUI::ActivateAddfriendPanel);
  wire(AddFriend_Exit_Btn, &MultiplayerUI::CloseAddfriendPanel);
  wire(Add_Btn, &MultiplayerUI::Add_Friend);
  wire(Response_Ok_Btn, &MultiplayerUI::QuitAFResponsePanel);
  wire(play_with_friend_btn, &MultiplayerUI::ActiveFriendList);
  wire(Close_friendlist_btn, &MultiplayerUI::CloseFriendList);
  wire(Friend_btn, &MultiplayerUI::ActiveFriendTab);
  wire(Requestsbtn, &MultiplayerUI::ActiveRequestTab);
  wire(Exit_btn, &MultiplayerUI::Active_ExitPanel);
  wire(Yes, &MultiplayerUI::ExitYes);
  wire(No, &MultiplayerUI::ExitNo);
  applySettings();

  MMAS = getComponent<engine::AudioSource>();
  if (!app().prefs().hasKey("Selected_Character")) app().prefs().setInt("Selected_Character", 1);
  try {
    if (engine::GameObject* front = app().findWithTag("AM"))
      if (auto* ads = front->getComponent<Advert_Handler>()) ads->StartShowingBanners();
  } catch (const std::exception&) {
    // No ads is fine.
  }

  // Both buttons lose any earlier handlers first, so a click runs just the one added here.
  for (auto [button, handler] : {std::pair{&PP_AcceptBtn, &MultiplayerUI::AcceptPrivacyPolicy},
                                 std::pair{&PP_Decline, &MultiplayerUI::DeclinePrivacyPolicy}}) {
    if (!*button) continue;
    (*button)->onClick.removeAll();
    (*button)->onClick.add(*this, handler);
  }
  // The prompt comes up at each start until AcceptPrivacyPolicy has stored 1.
  if (PrivacyPolicy_Panel) PrivacyPolicy_Panel->setActive(app().prefs().getInt("PrivacyPolicy") == 0);
}

// Adds without clearing, unlike the shop's rewire, so calling it twice for one button would run
// the handler twice per click.
void MultiplayerUI::wire(engine::Ref<engine::Button>& button, void (MultiplayerUI::*handler)()) {
  if (button) button->onClick.add(*this, handler);
}

void MultiplayerUI::applySettings() {
  engine::Preferences& prefs = app().prefs();
  ApplyStoredVolumes(app());
  if (MasterVolume) {
    // Set without notifying, so that loading a stored volume doesn't count as a change by the
    // player.
    MasterVolume->setValueWithoutNotify(prefs.getFloat("MV"));
    MasterVolume->onValueChanged.add(*this, [](MultiplayerUI& ui, float v) { StoreVolume(ui.app(), "MV", v); });
  }
  if (SfxVolume) {
    SfxVolume->setValueWithoutNotify(prefs.getFloat("SFXV"));
    SfxVolume->onValueChanged.add(*this, [](MultiplayerUI& ui, float v) { StoreVolume(ui.app(), "SFXV", v); });
  }
  if (Vibration_) {
    Vibration_->onValueChanged.add(*this, [](MultiplayerUI& ui, bool on) {
      ui.app().prefs().setString("Vibrate", on ? "ON" : "OFF");
      if (on) Vibration::Vibrate(ui.app(), 200);
    });
    // The listener is already attached here, so a plain set to ON would store the value again and
    // start a vibration.
    Vibration_->setIsOnWithoutNotify(prefs.getString("Vibrate") == "ON");
  }
}

// The Updates callback captures this, so it has to be dropped before the hub goes away.
void MultiplayerUI::unsubscribe() {
  if (VNManager) VNManager->Updates.unsubscribe(this);
}

void MultiplayerUI::onDisable() {
  unsubscribe();
}

// ---------------------------------------------------------------- panels and buttons

void MultiplayerUI::ActivatePanel(int PanelOrder) {
  // The order of this array gives the panels their numbers, counted from 1: open(6) shows the
  // settings because they are sixth. Moving an entry changes what the callers open. 0 matches none
  // and closes all seven.
  engine::Ref<engine::GameObject>* panels[] = {&MMCharacterSelectionPanel, &MMAddfriendPanel, &MMGlobalRankPanel,
                                               &MMPlayerprofilePanel,      &MMPlaywithFriendPanel, &MMSettingsPanel,
                                               &ExitPanel};
  for (int i = 0; i < 7; ++i)
    if (*panels[i]) (*panels[i])->setActive(PanelOrder == i + 1);
}

void MultiplayerUI::ButtonsController(int Btn_State) {
  if (Btn_State != 0 && Btn_State != 1) return;
  const bool on = Btn_State == 1;
  for (auto* b : {&Setting_btn, &Globalrank_btn, &Quickmatch_btn, &Character_selection_btn, &Profile_btn,
                  &play_with_friend_btn, &Endless_btn, &Exit_btn, &Add_friend_btn, &ShareApplication})
    setInteractable(*b, on);
  Btn_activated = on;
}

void MultiplayerUI::SFX_Funx(const engine::ClipRef& clip) {
  if (!MMAS) return;
  // The hub's sounds share one source, so a new clip cuts off the one still playing. The character
  // shop and the tutorial play through here too.
  MMAS->stop();
  MMAS->volume = 1;
  MMAS->clip = clip;
  MMAS->play();
}

// The menu buttons are turned off while a panel is up, so that they can't open a second one over
// it; close undoes this.
void MultiplayerUI::open(int panel) {
  ActivatePanel(panel);
  ButtonsController(0);
  SFX_Funx(ButtonSfx_01);
}

void MultiplayerUI::close() {
  ButtonsController(1);
  ActivatePanel(0);
  SFX_Funx(ButtonSfx_02);
}

void MultiplayerUI::ActivateSettings() {
  // Reads the toggle again from preferences, without notifying, in case the setting changed since
  // awake.
  if (Vibration_) Vibration_->setIsOnWithoutNotify(app().prefs().getString("Vibrate") == "ON");
  open(6);
}
void MultiplayerUI::CloseSettings() { close(); }
void MultiplayerUI::ActivateGlobalRank() { open(3); }
void MultiplayerUI::CloseGlobalRank() { close(); }
void MultiplayerUI::Close_Profile_Panel() { close(); }
void MultiplayerUI::ActivateCharacterSelction() { open(1); }
void MultiplayerUI::CloseCharacterSelection() { close(); }
void MultiplayerUI::ActivateAddfriendPanel() { open(2); }
void MultiplayerUI::CloseAddfriendPanel() { close(); }
void MultiplayerUI::ActiveFriendList() {
  ButtonsController(0);
  ActivatePanel(5);
  SFX_Funx(ButtonSfx_01);
}
void MultiplayerUI::CloseFriendList() { close(); }

void MultiplayerUI::ActiveFriendTab() {
  if (auto* screen = app().findComponentWithTag<FriendListScreen>("Friends_List")) screen->DoActiveFriendList();
  SFX_Funx(ButtonSfx_01);
}

void MultiplayerUI::ActiveRequestTab() {
  if (auto* screen = app().findComponentWithTag<FriendListScreen>("Friends_List")) screen->DoActiveRequestPanel();
  SFX_Funx(ButtonSfx_01);
}

void MultiplayerUI::Active_ExitPanel() { open(7); }

void MultiplayerUI::StartEndless() {
  ButtonsController(0);
  app().scenes().load(kEndlessScene);
  SFX_Funx(ButtonSfx_01);
}

void MultiplayerUI::ExitYes() {
  SFX_Funx(ButtonSfx_02);
  QuitApplication();
}

void MultiplayerUI::ExitNo() {
  SFX_Funx(ButtonSfx_01);
  ButtonsController(1);
  ActivatePanel(0);
}

void MultiplayerUI::Deactive_Exit_Panel() {
  ButtonsController(1);
  ActivatePanel(0);
}

void MultiplayerUI::QuitApplication() {
  try {
    // This just raises a flag; the call returns and the program goes on running until the flag is
    // acted on.
    app().device().quitRequested = true;
  } catch (const std::exception& e) {
    if (VNManager) VNManager->OpenErrorConsole(e.what());
  }
}

void MultiplayerUI::XXXXXX() {
  if (VNManager) VNManager->CleanRestart();
}

void MultiplayerUI::OfflineModeFunx() { ButtonsController(0); }

void MultiplayerUI::Stopall() { stopAllRoutines(); }

// ---------------------------------------------------------------- record and profile

void MultiplayerUI::UpdateData(Vemi_Net_Manager& vnm) {
  setText(Coins_value_text, std::to_string(vnm.Coins));
  setText(Player_name_text, vnm.Player_Name);
  setText(Player_rank_text, std::to_string(vnm.HighScore));

  const std::string digits = std::to_string(vnm.CharacterUnlockValues);
  static constexpr const char* kKeys[5] = {"C1", "C2", "C3", "C4", "C5"};
  static constexpr int kDefaults[5] = {1, 1, 0, 0, 0};
  // Digit k of the number is the flag of character k + 1: 11100 stores 1 for the first three and 0
  // for the rest. Without exactly five digits the fallback opens characters 1 and 2.
  for (int k = 0; k < 5; ++k)
    app().prefs().setInt(kKeys[k], digits.size() == 5 ? digits[static_cast<size_t>(k)] - '0' : kDefaults[k]);
  LoadProfilePic();
}

void MultiplayerUI::LoadProfilePic() {
  // The character shop also calls this as it is disabled, which may happen while another scene is
  // active; the pictures are then left alone.
  if (app().scenes().active() != kHubScene) return;
  const int n = app().prefs().getInt("Selected_Character");
  // Selected_Character is 1-based: 3 shows index 2, and 0 or less falls back to the first picture.
  const int shown = n > 0 ? n - 1 : 0;
  for (int i = 0; i < 5; ++i)
    if (ProfilePics[static_cast<size_t>(i)]) ProfilePics[static_cast<size_t>(i)]->setActive(i == shown);
}

// Drops the fraction and pads to two digits: 0.75 gives 75%, 0.0625 gives 06%.
std::string MultiplayerUI::PercentageText(float ratio) {
  const int p = static_cast<int>(ratio * 100);
  std::string text = p <= 9 ? "0" : "";
  text += std::to_string(p);
  text += '%';
  return text;
}

void MultiplayerUI::Active_profile_Panel() {
  ActivatePanel(4);
  if (VNManager) {
    Vemi_Net_Manager& v = *VNManager;
    setText(PPName, v.Player_Name);
    setText(PPPosition, v.MyPosition);
    setText(PPID, v.MyPlayerId);
    setText(TotalCoins, std::to_string(v.Coins));
    setText(Highscore, std::to_string(v.HighScore));
    setText(Racewon, v.TotalWins);
    setText(PR, std::to_string(v.PR));
    setText(loses, std::to_string(v.Totalloses));
    // TotalWins arrives as text while the losses are a number. Empty, non-numeric or too large
    // text counts as 0 wins; stoi throws for the last two.
    int wins = 0;
    try {
      wins = v.TotalWins.empty() ? 0 : std::stoi(v.TotalWins);
    } catch (const std::exception&) {
      wins = 0;
    }
    const int total = v.Totalloses + wins;
    setText(TotalMatches, std::to_string(total));
    // With 3 wins and 1 loss the total is 4 and the ratio 0.75; a player with no matches gets 0
    // rather than a division by zero.
    const float ratio = total > 0 ? static_cast<float>(wins) / static_cast<float>(total) : 0.0f;
    if (WinLoss_Ratio) WinLoss_Ratio->setValueWithoutNotify(ratio);
    setText(Percentage, PercentageText(ratio));
  }
  ButtonsController(0);
  SFX_Funx(ButtonSfx_01);
}

// ---------------------------------------------------------------- privacy policy

void MultiplayerUI::AcceptPrivacyPolicy() {
  app().prefs().setInt("PrivacyPolicy", 1);
  if (PrivacyPolicy_Panel) PrivacyPolicy_Panel->setActive(false);
  SFX_Funx(ButtonSfx_01);
}

void MultiplayerUI::DeclinePrivacyPolicy() {
  SFX_Funx(ButtonSfx_01);
  // Declining stores nothing, so the prompt comes up again the next time the hub is built.
  app().scenes().load(kBootScene);
}

// ---------------------------------------------------------------- copy id

void MultiplayerUI::CopyIDFunx() {
  if (engine::GameObject* mc = app().findWithTag("MC"))
    if (engine::GameObject* notice = app().instantiate(Copy_ID_OBJECT, {}, {}, mc))
      if (auto* rect = notice->getComponent<engine::UiRect>()) rect->offset = {0, 55};
  // Turned off so that repeated presses can't pile up notices.
  if (engine::GameObject* copy = app().findWithTag("CopyID"))
    if (auto* b = copy->getComponent<engine::Button>()) b->interactable = false;
  CopyText(VNManager ? VNManager->MyPlayerId : std::string());
}

void MultiplayerUI::CopyText(const std::string& textToCopy) { app().device().clipboard = textToCopy; }

// ---------------------------------------------------------------- add friend

void MultiplayerUI::showResponse(const std::string& message) {
  if (Response) Response->setActive(true);
  setText(ResponseMsg_Txt, message);
}

// Text of more than 11 characters is taken as a player id and sent on as it is; shorter text is
// taken as a display name and looked up first. A 12-character entry skips the lookup, while "Bob"
// is exchanged for the player_id in the profile that comes back.
void MultiplayerUI::Add_Friend() {
  const std::string t = Friend_Id_Text ? Friend_Id_Text->text() : std::string();
  if (engine::utf8Length(t) > 11) {
    AFExecutioner(t);
    return;
  }
  auto* backend = app().services().get<backend::BackendClient>();
  if (!backend) return;
  // The answer may come after the hub is gone; the Ref lets the callbacks notice that and do
  // nothing.
  engine::Ref<MultiplayerUI> self(this);
  backend->get_account_by_display_name(
      t,
      [self](const backend::PlayerProfile& profile) {
        if (self) self->AFExecutioner(profile.player_id);
      },
      [self](const backend::BackendError& error) {
        if (!self) return;
        self->showResponse(error.message);
        setInteractable(self->AddFriend_Exit_Btn, false);
        self->SFX_Funx(self->ButtonSfx_05);
      });
}

// Takes an id, typed or looked up. The length check applies to the id, so a three-letter name
// still works if its id is longer than 3 characters.
void MultiplayerUI::AFExecutioner(const std::string& ID) {
  if (engine::utf8Length(ID) <= 3) {
    showResponse(kWrongId);
    setInteractable(AddFriend_Exit_Btn, false);
    SFX_Funx(ButtonSfx_05);
    return;
  }
  setInteractable(Add_friend_btn, false);
  setInteractable(AddFriend_Exit_Btn, false);
  ADDFRIENDPF(ID);
  SFX_Funx(ButtonSfx_01);
}

void MultiplayerUI::ADDFRIENDPF(const std::string& Friend_Id) {
  auto* backend = app().services().get<backend::BackendClient>();
  if (!backend) return;
  engine::Ref<MultiplayerUI> self(this);
  backend->execute_function(
      backend::functions::kAddFriend, {{backend::functions::args::kFriendId, Friend_Id}}, false,
      [self](const backend::FunctionResult& result) {
        if (!self) return;
        std::string message;
        // The key lookup needs an object that holds the key, and get throws if the value isn't a
        // string, so all three checks come first. If one fails, message stays empty.
        if (result.result.is_object() && result.result.contains(backend::answers::kMessage) &&
            result.result[backend::answers::kMessage].is_string())
          message = result.result[backend::answers::kMessage].get<std::string>();
        self->app().log().debug("AddFriend answered: ", message);
        self->AddedResponse(message == backend::answers::kDone ? kRequestSent : message);
      },
      [self](const backend::BackendError& error) {
        if (self) self->AddedResponse(error.message);
      });
}

// Both outcomes end here, a success as well as an error. Two known answer codes are swapped for
// readable text; other messages are shown as they came. Exit and Add stay locked until the player
// dismisses the response through QuitAFResponsePanel.
void MultiplayerUI::AddedResponse(const std::string& MSG) {
  std::string shown = MSG;
  if (MSG == backend::answers::kAlreadyFriends) shown = kAlreadyRequested;
  if (MSG == backend::answers::kInvalidParams) shown = kFailed;
  showResponse(shown);
  setInteractable(AddFriend_Exit_Btn, false);
  setInteractable(Add_Btn, false);
  if (Friend_Id_Text) Friend_Id_Text->setText("");
}

void MultiplayerUI::QuitAFResponsePanel() {
  if (Response) Response->setActive(false);
  setInteractable(AddFriend_Exit_Btn, true);
  setInteractable(Add_Btn, true);
  SFX_Funx(ButtonSfx_01);
}

}  // namespace duelrun
