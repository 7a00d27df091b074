#include "content/boot_scene.h"

#include "account/account_manager.h"
#include "content/account_panels.h"
#include "platform/engine/app.h"

namespace duelrun::content {

void buildBootScene(engine::App& app) {
  engine::GameObject& manager = app.createObject("Vemi_Net_Manager");
  manager.setTag("VNM");
  auto& vnm = manager.addComponent<Vemi_Net_Manager>();
  vnm._Loading_Panel = kLoadingPanel;
  vnm.UniversalErrorPanel = kUniversalErrorPanel;
  vnm.CreatingNewUserPanel = kCreatingNewUserPanel;
  vnm.HighScoreBlock = kHighScoreBlock;
  vnm.InternetConnection_Panel = kInternetConnectionPanel;
  vnm.InputNamePanel = kInputNamePanel;
  vnm.ClientExpireUI = kClientExpireUI;
  vnm._PNM_Object_Template_ = kMatchManagerObject;

  engine::GameObject& canvas = app.createObject("MC");
  canvas.setTag("MC");
  canvas.addComponent<engine::Canvas>();

  engine::GameObject& tts = app.createObject("TTS", &canvas);
  auto& rect = tts.addComponent<engine::UiRect>();
  rect.anchor = {0.5f, 0.0f};
  rect.offset = {0, 300};
  rect.size = {800, 120};
  tts.addComponent<engine::Text>().text = " Touch to Start";
}

}  // namespace duelrun::content
