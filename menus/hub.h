// MultiplayerUI: the main menu hub (tag "PNMUI"). Opens and closes the hub's panels,
// locks and unlocks the hub buttons, shows the player's record and profile, applies the
// sound and vibration settings, asks for the privacy-policy consent, sends friend
// requests and starts the endless run.
#pragma once

#include <array>
#include <string>

#include "net/match_screens.h"
#include "platform/engine/app.h"

namespace duelrun {

class Vemi_Net_Manager;

// The hub has two roles: a scene component with its own buttons, and an implementation of
// MatchScreens, through which match code can change the menu without depending on this class.
class MultiplayerUI : public engine::Component, public MatchScreens {
 public:
  static constexpr const char* kRequestSent = "Request Sended Sucessfully";
  static constexpr const char* kAlreadyRequested = "Already Requested";
  static constexpr const char* kFailed = "Failed";
  static constexpr const char* kWrongId = "Wrong ID";

  // Indexed by character number minus 1, in step with the "Selected_Character" preference.
  std::array<engine::Ref<engine::GameObject>, 5> ProfilePics;
  engine::ClipRef ButtonSfx_01, ButtonSfx_02, ButtonSfx_05;
  // Not owned: it points to the sound source on the same object, is found in awake, and stays null
  // if there is none.
  engine::AudioSource* MMAS = nullptr;
  engine::Ref<engine::Text> Player_name_text, Coins_value_text, Player_rank_text;
  engine::Ref<engine::GameObject> MMCharacterSelectionPanel, MMPlayerprofilePanel, MMGlobalRankPanel, MMSettingsPanel,
      MMPlaywithFriendPanel, MMAddfriendPanel, ExitPanel;
  // ButtonsController locks and unlocks these ten together. A hub button added here must also be
  // added to its list, or it stays usable behind open panels.
  engine::Ref<engine::Button> Setting_btn, Globalrank_btn, Quickmatch_btn, Character_selection_btn, Profile_btn,
      play_with_friend_btn, Endless_btn, Exit_btn, Add_friend_btn, ShareApplication;
  // Records the last group state set by ButtonsController. Single buttons can differ from it:
  // AFExecutioner turns off Add_friend_btn without changing this flag.
  bool Btn_activated = false;
  engine::Ref<engine::Button> SettingExitBtn, ExitGR, ExitPlayerProfile, CharacterSelectionExitBtn;
  engine::Ref<engine::Slider> MasterVolume, SfxVolume;
  engine::Ref<engine::Toggle> Vibration_;
  // Filled when the profile panel opens, not on record updates, so a panel left open keeps the
  // values it opened with.
  engine::Ref<engine::Text> PPName, PPPosition, PPID, TotalCoins, Highscore, Racewon, PR, loses, TotalMatches, Percentage;
  // Used as a display: it receives wins divided by matches, from 0 to 1, and is set without
  // notifying.
  engine::Ref<engine::Slider> WinLoss_Ratio;
  // Both are locked while a friend-request response is showing and released by Response_Ok_Btn.
  engine::Ref<engine::Button> Add_Btn, AddFriend_Exit_Btn;
  engine::Ref<engine::TextInput> Friend_Id_Text;
  engine::Ref<engine::GameObject> Response;
  engine::Ref<engine::Text> ResponseMsg_Txt;
  engine::Ref<engine::Button> Response_Ok_Btn;
  engine::Ref<engine::Button> Close_friendlist_btn, Friend_btn, Requestsbtn;
  engine::Ref<engine::Button> Yes, No;
  // Found by tag in awake and null if the tagged object is missing; the methods here test it
  // before use.
  engine::Ref<Vemi_Net_Manager> VNManager;
  std::string Copy_ID_OBJECT;  // template path of the copied-id notice
  // Shown by awake while the "PrivacyPolicy" preference is 0 and hidden once the player accepts.
  engine::Ref<engine::GameObject> PrivacyPolicy_Panel;
  engine::Ref<engine::Button> PP_AcceptBtn, PP_Decline;

  // ---- quick match and pre-game (quick_match_panels.cpp)
  int Waitingtime = 0;
  engine::Ref<engine::Button> StopFindMatch;
  engine::Ref<engine::GameObject> FindMatchPanel;  // its child "Characters" holds the pictures
  engine::Ref<engine::Text> FindingTimerText;
  engine::Ref<engine::GameObject> PreGamePanel;
  engine::Ref<engine::Text> MYPlayerName, OtherPlayerName;
  engine::Ref<engine::Text> MYPR, OtherPR;
  engine::Ref<engine::Text> WaitingTimerTxt;
  DUELRUN_WIDGET_FIELDS(MultiplayerUI, Player_name_text, Coins_value_text, Player_rank_text, Setting_btn,
      Globalrank_btn, Quickmatch_btn, Character_selection_btn, Profile_btn, play_with_friend_btn, Endless_btn, Exit_btn,
      Add_friend_btn, ShareApplication, SettingExitBtn, ExitGR, ExitPlayerProfile, CharacterSelectionExitBtn,
      MasterVolume, SfxVolume, Vibration_, PPName, PPPosition, PPID, TotalCoins, Highscore, Racewon, PR, loses,
      TotalMatches, Percentage, WinLoss_Ratio, Add_Btn, AddFriend_Exit_Btn, Friend_Id_Text, ResponseMsg_Txt,
      Response_Ok_Btn, Close_friendlist_btn, Friend_btn, Requestsbtn, Yes, No, PP_AcceptBtn, PP_Decline, StopFindMatch,
      FindingTimerText, MYPlayerName, OtherPlayerName, MYPR, OtherPR, WaitingTimerTxt)
  std::array<engine::Ref<engine::GameObject>, 5> Characters;
  std::array<engine::Ref<engine::GameObject>, 5> OtherPlayerCharacters;  // each with an image
  engine::Ref<engine::GameObject> VSSFX;  // carries the sound source
  engine::ClipRef Pregameending_Sfx;

  static constexpr engine::Colour kRankAhead{1.0f, 0.92f, 0.016f, 1};  // yellow
  static constexpr engine::Colour kRankBehind{1, 0, 0, 1};            // red

  void QuickMatch();
  void FailedQuickMatch() override;
  void CFM() override;
  void CTS() override;
  void Return_From_Character_Selection() override;
  void ActiveMultiplayerUI();
  void LoadCharacterSelection() override;
  void LoadCharacter();
  void OtherCharacterLoad(const std::string& CN) override;
  void ReadyFunx();
  void ExecuteGame() override;
  void SetFindingText(const std::string& text) override;
  void MakeStopFindingUsable() override;
  // Stops the routines of the whole component, not one chosen countdown; Stopall does the same for
  // callers that hold the hub itself.
  void StopHubRoutines() override { stopAllRoutines(); }
  bool ButtonsActivated() const override { return Btn_activated; }
  // Changes this one button and leaves Btn_activated alone, so the next ButtonsController call
  // with 0 or 1 overrides it.
  void SetPlayWithFriendUsable(bool usable) override {
    if (play_with_friend_btn) play_with_friend_btn->interactable = usable;
  }
  void MakeCloseFriendListUsable() override {
    if (Close_friendlist_btn) Close_friendlist_btn->interactable = true;
  }
  std::string IncomingChallengeTemplate() const override { return CRP; }
  std::string CRP;  // template path of the incoming-challenge dialog

  // Takes 1 to 7 for a panel and 0 for none. It does not touch the hub buttons, so callers pair it
  // with ButtonsController.
  void ActivatePanel(int PanelOrder);
  // 0 locks the hub buttons and 1 unlocks them; other values are ignored.
  void ButtonsController(int Btn_State) override;
  void SFX_Funx(const engine::ClipRef& clip);
  void UpdateData(Vemi_Net_Manager& sender);
  void LoadProfilePic();

  void ActivateSettings();
  void CloseSettings();
  void ActivateGlobalRank();
  void CloseGlobalRank();
  void Active_profile_Panel();
  void Close_Profile_Panel();
  void ActivateCharacterSelction();
  void CloseCharacterSelection();
  void StartEndless();
  void ActivateAddfriendPanel();
  void CloseAddfriendPanel();
  // Start of the friend-request chain. It accepts an id or a display name, and the later steps
  // work with an id: AFExecutioner checks its length, ADDFRIENDPF sends it and AddedResponse shows
  // the outcome.
  void Add_Friend();
  void AFExecutioner(const std::string& ID);
  void ADDFRIENDPF(const std::string& Friend_Id);
  void AddedResponse(const std::string& MSG);
  void QuitAFResponsePanel();
  // Opens panel 5 with the same three steps as open, though in a different order.
  void ActiveFriendList();
  void CloseFriendList();
  void ActiveFriendTab();
  void ActiveRequestTab();
  void Active_ExitPanel();
  void ExitYes();
  void ExitNo();
  void Deactive_Exit_Panel();
  void QuitApplication();
  void XXXXXX();
  void OfflineModeFunx();
  void Stopall();
  void AcceptPrivacyPolicy();
  void DeclinePrivacyPolicy();
  void CopyIDFunx();
  void CopyText(const std::string& textToCopy);

  // The percentage text of a win ratio: two digits at least ("07%", "00%").
  static std::string PercentageText(float ratio);

  // Subscribes to record updates and wires the buttons; onDisable drops the subscription again, so
  // a disabled hub is no longer called with new records.
  void awake() override;
  void onDisable() override;

 private:
  // The handler keeps a plain pointer to the hub, so the hub must still exist whenever one of its
  // buttons is pressed.
  void wire(engine::Ref<engine::Button>& button, void (MultiplayerUI::*handler)());
  void applySettings();
  void showResponse(const std::string& message);
  // Panel numbers are those of ActivatePanel. open and close belong together: the first locks the
  // hub buttons and the second unlocks them.
  void open(int panel);
  void close();
  void unsubscribe();
  void playPregameEnding();
  engine::Routine WaitingRoomCountDown();
  engine::Routine WaitingHandler();
};

}  // namespace duelrun
