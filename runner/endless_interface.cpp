/*
 * Runs the heads-up interface of an endless run, from pausing and volume settings to paying out
 * the result. Pause and Resume share three switches: the time scale, the buttons' interactable
 * flags and the swipe detector on the object tagged "Player". At the end GameOver notes the coin
 * balance, reports the score to the net manager and waits for its Reward event, whose handler
 * starts RewardDelay. That routine shows the coins gained and the stars, and RewardOK then moves
 * on to the end panel.
 */
#include "runner/endless_interface.h"

#include "account/account_manager.h"
#include "account/stored_volume.h"
#include "audio_ads/ad_front.h"
#include "game/scene_index.h"
#include "runner/level_manager.h"
#include "runner/swipe_input.h"

namespace duelrun {

int IngameUIManager::StarsFor(int earned) {
  if (earned >= 101) return 3;
  if (earned >= 51) return 2;
  if (earned >= 1) return 1;
  return 0;
}

void IngameUIManager::start() {
  if (engine::GameObject* holder = app().findWithTag("VNM")) VNManager = holder->getComponent<Vemi_Net_Manager>();
  // Restart and ExitToMainMenu leave the time scale as they find it, so after a pause it can still
  // be 0; a new run sets it running again here.
  app().time().setTimeScale(1);
  if (Score) Score->gameObject().setActive(true);
  if (SettingExit_Btn) {
    SettingExit_Btn->onClick.removeAll();
    SettingExit_Btn->onClick.add(*this, &IngameUIManager::ExitSetting);
  }
}

// Pause and GameOver make PauseBtn non-interactable, so Escape can neither pause twice nor open
// the pause menu once the run has ended.
void IngameUIManager::update() {
  // The desktop's Escape key is the phone's pause button.
  if (app().input().keyDown(engine::Key::Escape) && PauseBtn && PauseBtn->interactable &&
      PauseBtn->gameObject().activeInHierarchy())
    Pause();
}

// One audio source serves all the interface sounds, so a new sound cuts off the one before it.
void IngameUIManager::UISFX(const engine::ClipRef& Xclip) {
  auto* source = getComponent<engine::AudioSource>();
  if (!source) return;
  source->clip = Xclip;
  source->stop();
  source->play();
}

void IngameUIManager::setSwipes(bool on) {
  if (engine::GameObject* player = app().findWithTag("Player"))
    if (auto* im = player->getComponent<IM>()) im->setEnabled(on);
}

void IngameUIManager::Pause() {
  app().time().setTimeScale(0);
  if (PauseMenu) PauseMenu->setActive(true);
  if (PauseBtn) PauseBtn->interactable = false;
  setSwipes(false);
  UISFX(Click);
}

void IngameUIManager::Resume() {
  UISFX(Close);
  app().time().setTimeScale(1);
  if (PauseMenu) PauseMenu->setActive(false);
  if (SettingBtn) SettingBtn->interactable = true;
  if (PauseBtn) PauseBtn->interactable = true;
  setSwipes(true);
}

void IngameUIManager::SettingTurnON() {
  UISFX(Click);
  setSwipes(false);
  app().time().setTimeScale(0);
  if (SettingMenu) SettingMenu->setActive(true);
  if (PauseMenu) PauseMenu->setActive(false);
  ApplyStoredVolumes(app());
  if (MasterVol) {
    // Set without notifying: from the second opening on, ChangeMV is already attached and would
    // store the value just read.
    MasterVol->setValueWithoutNotify(app().prefs().getFloat("MV"));
    MasterVol->onValueChanged.add(*this, &IngameUIManager::ChangeMV);
  }
  if (SfxVol) {
    SfxVol->setValueWithoutNotify(app().prefs().getFloat("SFXV"));
    SfxVol->onValueChanged.add(*this, &IngameUIManager::ChangeSFXV);
  }
}

void IngameUIManager::ChangeMV(float X) { StoreVolume(app(), "MV", X); }
void IngameUIManager::ChangeSFXV(float X) { StoreVolume(app(), "SFXV", X); }

void IngameUIManager::ExitSetting() {
  UISFX(Close);
  setSwipes(true);
  if (SettingMenu) SettingMenu->setActive(false);
  if (PauseMenu) PauseMenu->setActive(true);
}

void IngameUIManager::ExitToMainMenu() {
  UISFX(Close);
  if (VNManager) VNManager->ShowLoadingFunx();
  app().scenes().load(kHubScene);
  if (LeftForHub) LeftForHub();
}

void IngameUIManager::Restart() {
  if (VNManager) VNManager->ShowLoadingFunx();
  app().scenes().loadAsync(kEndlessScene);
  UISFX(Click);
}

void IngameUIManager::GameOver() {
  // Must be read before OfflineGameEnd reports the score, because RewardDelay takes the difference
  // between this balance and the later one.
  if (VNManager) PreviousCoins = VNManager->Coins;
  setSwipes(false);
  if (SettingBtn) SettingBtn->interactable = false;
  if (PauseBtn) PauseBtn->interactable = false;
  int total = 0;
  if (engine::GameObject* holder = app().findWithTag("LevelManager"))
    if (auto* level = holder->getComponent<LM>()) total = level->ScoreVar + level->BonasScore;
  if (!VNManager) return;
  VNManager->OfflineGameEnd(total);
  VNManager->Reward.subscribe(*this, [this](Vemi_Net_Manager& sender) { GetReward(sender); });
}

void IngameUIManager::GetReward(Vemi_Net_Manager&) { startRoutine(RewardDelay(), "RewardDelay"); }

engine::Routine IngameUIManager::RewardDelay() {
  co_await engine::WaitForSeconds(0.3);
  if (VNManager) VNManager->DestroyLoadingFunx();
  if (RewardPanel) {
    RewardPanel->setActive(true);
    // With 120 coins noted in GameOver and 171 now, earned is 51, which StarsFor turns into 2
    // stars.
    const int earned = (VNManager ? VNManager->Coins : 0) - PreviousCoins;
    if (engine::GameObject* value = RewardPanel->findChild("Panel/Normal/Coins/CoinsValue"))
      if (auto* t = value->getComponent<engine::Text>()) t->text = std::to_string(earned);
    if (VNManager) VNManager->Reward.unsubscribe(this);
    const int stars = StarsFor(earned);
    // With 0 stars the animator is not touched and keeps its current state.
    if (stars > 0 && Stars)
      if (auto* animator = Stars->getComponent<engine::Animator>()) animator->setInteger("Stars", stars);
  } else if (VNManager) {
    VNManager->Reward.unsubscribe(this);
  }
}

void IngameUIManager::RewardOK() {
  if (RewardPanel) RewardPanel->setActive(false);
  if (GameOverEndlesspanel) GameOverEndlesspanel->setActive(true);
  UISFX(CoinsSFX);
  try {
    if (engine::GameObject* front = app().findWithTag("AM"))
      if (auto* ads = front->getComponent<Advert_Handler>()) ads->Start_Inter();
  } catch (const std::exception&) {
    // Ads never block the game.
  }
}

void IngameUIManager::ShowScore(const std::string& value) {
  if (Score) Score->text = value;
}

void IngameUIManager::onDisable() {
  // The Reward handler holds a pointer to this component, so the subscription is dropped here in
  // case the reward has not arrived yet.
  if (VNManager) VNManager->Reward.unsubscribe(this);
}

}  // namespace duelrun
