/*
 * Assembles the boot scene in one pass: the account manager, the canvas with its touch-to-start
 * button, then the intro, game-mode and ad objects. The account manager is given resource paths
 * for its panels and match-manager object, not live objects. Several objects carry a tag that
 * differs from their name, so a lookup by tag has to use the tag.
 */
#include "content/boot_scene.h"

#include "account/account_manager.h"
#include "account/boot_controls.h"
#include "audio_ads/ad_front.h"
#include "audio_ads/intro_video.h"
#include "content/account_panels.h"
#include "content/ui_builder.h"
#include "runner/game_mode.h"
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

  // The logo, and the whole screen as the touch-to-start button.
  ui::text(app, canvas, "Logo", "duelrun", ui::Place{{0.5f, 0.5f}, {0, 300}, {900, 240}}, 150, ui::colours::kButton);
  ui::text(app, canvas, "Tagline", "race a friend in real time", ui::Place{{0.5f, 0.5f}, {0, 140}, {900, 90}}, 52);
  engine::GameObject& tts = app.createObject("TTS", &canvas);
  // The rect takes the full canvas size, so a touch anywhere on the canvas lands on the button,
  // not just on the words.
  auto& rect = tts.addComponent<engine::UiRect>();
  rect.size = {engine::Canvas::kWidth, engine::Canvas::kHeight};
  auto& label = tts.addComponent<engine::Text>();
  label.text = BasicsFunctions::kTouchToStart;
  label.colour = ui::colours::kText;
  auto& controls = tts.addComponent<BasicsFunctions>();
  // The controls point back at the object they sit on, which also carries the text and the button.
  controls.TTS_GO = &tts;
  tts.addComponent<engine::Button>().onClick.add(controls, &BasicsFunctions::TTS);

  app.createObject("Intro").addComponent<Intro_Src>();

  engine::GameObject& mode = app.createObject("GameMode");
  mode.setTag("GameManager");
  mode.addComponent<GM>();

  engine::GameObject& ads = app.createObject("AdFront");
  ads.setTag("AM");
  ads.addComponent<Advert_Handler>();
  ads.addComponent<AdNetAM>();
}

}  // namespace duelrun::content
