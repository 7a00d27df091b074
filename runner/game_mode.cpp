/*
 * Runs the level menu and carries the player's choice into the next scene. GM outlives scene loads
 * and holds the mode and level number, which MMUI writes through a lookup by tag. Account figures
 * arrive with the manager's Updates event, subscribed in start and dropped in onDisable. The level
 * picker treats the displayed number as its current value and saves each change under "LastLevel".
 * Highscore_Init shows a score and stops time when it leaves.
 */
#include "runner/game_mode.h"

#include "account/account_manager.h"
#include "account/stored_volume.h"
#include "audio_ads/ad_front.h"
#include "game/scene_index.h"

namespace duelrun {

// ---------------------------------------------------------------- GM

void GM::awake() {
  app().dontDestroyOnLoad(&gameObject());
  // A scene that brings its own GM adds a second one beside the survivor. The one that the tag
  // lookup does not return removes itself.
  if (app().findWithTag("GameManager") != &gameObject()) app().destroy(&gameObject());
}

// ---------------------------------------------------------------- MMUI

namespace {

// The level menu keeps scene numbers of its own, which no screen of the main flow reaches:
// its levels and endless button open the race's index, multiplayer the runner test scene's
// and character selection the endless run's.
constexpr int kMenuLevelScene = kRaceScene;
constexpr int kMenuMultiplayerScene = kRunnerTestScene;
constexpr int kMenuCharacterScene = kEndlessScene;

}  // namespace

GM* MMUI::mode() const {
  engine::GameObject* holder = app().findWithTag("GameManager");
  return holder ? holder->getComponent<GM>() : nullptr;
}

void MMUI::start() {
  if (engine::GameObject* holder = app().findWithTag("VNM")) VNManager = holder->getComponent<Vemi_Net_Manager>();
  if (VNManager) {
    VNManager->Checking_player_Account_Data();
    VNManager->Updates.subscribe(*this, [this](Vemi_Net_Manager& sender) { UpdateData(sender); });
  }
  try {
    if (engine::GameObject* front = app().findWithTag("AM"))
      if (auto* ads = front->getComponent<Advert_Handler>()) ads->StartShowingBanners();
  } catch (const std::exception&) {
    // Ads never block a menu.
  }
  // An earlier scene may have left time stopped, as the endless run's Pause and DestroySelf below
  // both do.
  app().time().setTimeScale(1);
  ApplyStoredVolumes(app());
}

void MMUI::onDisable() {
  // The subscribed handler captures this menu, so it must not outlast the menu's active time.
  if (VNManager) VNManager->Updates.unsubscribe(this);
}

void MMUI::UpdateData(Vemi_Net_Manager& vnm) {
  if (Coins) Coins->text = std::to_string(vnm.Coins);
  if (HighscoreValue) HighscoreValue->text = std::to_string(vnm.HighScore);
  if (PlayerName) PlayerName->text = vnm.Player_Name;
  // The number is read as five digits, one flag per key in order: 10110 stores 1 for ASH, KIWA and
  // GIYA and 0 for EIMY and JAN. Any other length, such as 1110, falls back to ASH alone.
  const std::string digits = std::to_string(vnm.CharacterUnlockValues);
  static constexpr const char* kKeys[5] = {"ASH", "EIMY", "KIWA", "GIYA", "JAN"};
  for (int k = 0; k < 5; ++k)
    app().prefs().setInt(kKeys[k], digits.size() == 5 ? digits[static_cast<size_t>(k)] - '0' : (k == 0 ? 1 : 0));
}

void MMUI::UISFX(const engine::ClipRef& Xclip) {
  auto* source = getComponent<engine::AudioSource>();
  if (!source) return;
  source->clip = Xclip;
  // Stopping first makes a quick second click play the sound from its beginning.
  source->stop();
  source->play();
}

void MMUI::Clicksfxplay() { UISFX(Click); }

void MMUI::SettingTurnON() {
  if (SettingPanel) SettingPanel->setActive(true);
  if (Setting) Setting->interactable = false;
}

void MMUI::ExitSetting() {
  if (SettingPanel) SettingPanel->setActive(false);
  if (Setting) Setting->interactable = true;
}

void MMUI::EndlessMode() {
  if (GM* gm = mode()) gm->GameMode = "EndlessMode";
  app().scenes().load(kMenuLevelScene);
}

// Text that is not a number reads as 0, which LeftBtn treats like level 1 and refuses to lower.
int MMUI::shownLevel() const { return LevelNum ? std::atoi(LevelNum->text.c_str()) : 1; }

void MMUI::showLevel(int level) {
  if (LevelNum) LevelNum->text = std::to_string(level);
}

void MMUI::LevelMode() {
  if (Setting) Setting->interactable = false;
  if (GM* gm = mode()) gm->GameMode = "LevelMode";
  if (LevelPanel) LevelPanel->setActive(true);
  const std::string stored = std::to_string(app().prefs().getInt("LastLevel"));
  // A stored 0 is shown as 1, the lowest level LeftBtn can reach.
  if (LevelNum) LevelNum->text = stored == "0" ? "1" : stored;
}

void MMUI::ExitLevelMode() {
  if (Setting) Setting->interactable = true;
  // The mode is the word "Null", not an empty or missing value, so code comparing modes has to
  // expect that text.
  if (GM* gm = mode()) gm->GameMode = "Null";
  if (LevelPanel) LevelPanel->setActive(false);
}

void MMUI::LevelPlay() {
  if (GM* gm = mode()) {
    // The level and mode are written before the load, so that they are in place when the next
    // scene reads them.
    gm->levelnumber = shownLevel();
    gm->GameMode = "LevelMode";
  }
  app().scenes().load(kMenuLevelScene);
  UISFX(PlaySFX);
}

void MMUI::LeftBtn() {
  const int level = shownLevel();
  if (level > 1) {
    app().prefs().setInt("LastLevel", level - 1);
    showLevel(level - 1);
    UISFX(Changelevel);
  } else {
    UISFX(ChangelevelError);
  }
}

void MMUI::RightBtn() {
  const int level = shownLevel();
  // With a MaxLevel of 7, level 6 moves up to 7, while at 7 only the error sound plays. Without
  // the account manager there is no known limit, so the level cannot be raised at all.
  if (VNManager && level < VNManager->MaxLevel) {
    app().prefs().setInt("LastLevel", level + 1);
    showLevel(level + 1);
    UISFX(Changelevel);
  } else {
    UISFX(ChangelevelError);
  }
}

void MMUI::ChangeMV(float X) { StoreVolume(app(), "MV", X); }
void MMUI::ChangeSFXV(float X) { StoreVolume(app(), "SFXV", X); }

void MMUI::RankingPanelTurnOn() {
  if (RankingPanel) RankingPanel->setActive(true);
  if (RankingBtn) RankingBtn->interactable = false;
  Clicksfxplay();
  // The settings button is locked while the ranking is open, so the two panels cannot be opened
  // over each other from here; CloseRankingPanel unlocks it.
  if (Setting) Setting->interactable = false;
}

void MMUI::CloseRankingPanel() {
  if (RankingPanel) RankingPanel->setActive(false);
  if (RankingBtn) RankingBtn->interactable = true;
  if (Setting) Setting->interactable = true;
}

void MMUI::LoadMultiplayer() { app().scenes().load(kMenuMultiplayerScene); }
void MMUI::CharacterSelection() { app().scenes().load(kMenuCharacterScene); }

// ---------------------------------------------------------------- Highscore_Init

void Highscore_Init::UpdateHighScore(int value) {
  app().log().debug("InitHS");
  if (auto* animator = getComponent<engine::Animator>()) animator->setBool("Start", true);
  if (HSV) HSV->text = std::to_string(value);
}

void Highscore_Init::DestroySelf() {
  app().destroy(&gameObject());
  // Time stays stopped after this object is gone, until other code sets the scale again, as MMUI
  // does in start.
  app().time().setTimeScale(0);
}

}  // namespace duelrun
