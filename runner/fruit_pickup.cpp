/*
 * A touched fruit outlives the touch by a short delay. Enabling it takes it out of play, the first
 * update starts one randomly chosen sound, and the update that passes MaxDuaration pays the level
 * manager and the runner before the object is destroyed.
 */
#include "runner/fruit_pickup.h"

#include "platform/engine/particles.h"
#include "runner/level_manager.h"
#include "runner/runner_controller.h"

namespace duelrun {

const PickUps::Payout* PickUps::payoutOf(const std::string& name) {
  for (const Payout& p : kFruit)
    if (name == p.name) return &p;
  return nullptr;
}

void PickUps::TakeOffTrack(engine::Component& fruit) {
  if (auto* box = fruit.getComponent<engine::BoxCollider>()) box->setEnabled(false);
  engine::App& app = fruit.app();
  for (auto* effect : fruit.gameObject().getComponentsInChildren<engine::ParticleSystem>(true)) {
    engine::GameObject& holder = effect->gameObject();
    // An effect on the fruit itself loses only its component; destroying its object would take the
    // fruit away before it has paid.
    if (&holder == &fruit.gameObject())
      app.destroy(effect);
    else
      app.destroy(&holder);
  }
}

void PickUps::onEnable() {
  if (collected_) return;
  collected_ = true;
  audio_ = getComponent<engine::AudioSource>();
  TakeOffTrack(*this);
}

void PickUps::update() {
  Timer += static_cast<float>(app().time().deltaTime());
  if (!Started) {
    Started = true;
    if (audio_ && !PickSFX.empty()) {
      audio_->clip = PickSFX[static_cast<size_t>(app().random().range(0, static_cast<int>(PickSFX.size())))];
      audio_->play();
    }
  }
  if (Timer <= MaxDuaration) return;
  // An unknown name pays nothing, but the fruit is still removed. A "Berry" adds 7 bonus and
  // passes 0.35 stamina to the runner.
  if (const Payout* pay = payoutOf(Name)) {
    if (engine::GameObject* holder = app().findWithTag("LevelManager"))
      if (auto* level = holder->getComponent<LM>()) {
        level->BonasScore += pay->bonus;
        ++level->fruitPaid;
      }
    if (engine::GameObject* player = app().findWithTag("Player"))
      if (auto* tpc = player->getComponent<TPC>()) tpc->FCS(pay->stamina);
  }
  app().destroy(&gameObject());
  // Switched off as well, so that no further update can pay a second time.
  setEnabled(false);
}

}  // namespace duelrun
