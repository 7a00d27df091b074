/*
 * Fills an error panel and decides what its OK button does: a clean restart in general, but in the
 * boot scene just a return to touch-to-start.
 */
#include "account/error_console.h"

#include "account/account_manager.h"
#include "account/boot_controls.h"
#include "game/scene_index.h"

namespace duelrun {

void ErrorFuntions::ManualStart(const std::string& ErrorMessage) {
  if (ErrorValue) ErrorValue->text = ErrorMessage;
  if (!OK_Btn) return;
  OK_Btn->onClick.removeAll();
  OK_Btn->onClick.add(*this, &ErrorFuntions::OKFunx);
}

void ErrorFuntions::OKFunx() {
  // Undoes the zero time scale set when the connection form opened; it must happen in every scene.
  app().time().setTimeScale(1);
  if (app().scenes().active() != kBootScene) {
    if (auto& vnm = Vemi_Net_Manager::VNM(app())) vnm->CleanRestart();
    return;
  }
  if (engine::GameObject* console = app().findWithTag("Connection_error")) app().destroy(console);
  if (engine::GameObject* tts = app().find("TTS"))
    if (auto* text = tts->getComponent<engine::Text>()) text->text = BasicsFunctions::kTouchToStart;
}

}  // namespace duelrun
