// One phone driven by the window: the App with the game's content, its optional
// script, the input mapping and the view of the last frame.
#include "desktop/game_session.h"

#include "content/content.h"
#include "game/scene_index.h"
#include "platform/engine/app.h"
#include "script/script.h"
#include "script/script_player.h"
#include "script/ui_targets.h"
#include "view/app_view.h"
#include "view/input_mapper.h"

namespace duelrun::desktop {

struct GameSession::State {
  State(const SessionSettings& s, std::unique_ptr<PhoneServices> given) : services(std::move(given)), app(config(s)) {}
  static engine::AppConfig config(const SessionSettings& s) {
    engine::AppConfig c;
    c.seed = s.seed;
    c.dataDir = s.dataDir;
    return c;
  }
  // Before the App, so that the App's clients are gone before the services stop.
  std::unique_ptr<PhoneServices> services;
  engine::App app;
  script::ScriptPlayer script;
  std::string scriptName;
  bool paused = false;  // sent to the background by the window
  view::InputMapper mapper;
  View view;
};

// The boot screen: touch to start, then the login.
int GameSession::startingScene() { return kBootScene; }

GameSession::GameSession(const SessionSettings& settings, std::unique_ptr<PhoneServices> services)
    : state_(std::make_unique<State>(settings, std::move(services))) {
  State& s = *state_;
  content::install(s.app);
  if (s.services) s.services->equip(s.app);
  if (!settings.scriptPath.empty()) {
    s.scriptName = settings.scriptPath;
    try {
      s.script = script::ScriptPlayer(script::loadScript(settings.scriptPath));
    } catch (const std::exception& e) {
      throw SessionError(std::string("option --script: ") + e.what());
    }
  }
  s.app.scenes().onLoaded(&s, [&s](int buildIndex) { s.script.sceneOpened(buildIndex); });
  const int scene = settings.scene < 0 ? startingScene() : settings.scene;
  if (!s.app.scenes().has(scene)) throw SessionError("option --scene: there is no scene " + std::to_string(scene));
  s.app.scenes().loadNow(scene);
  s.view = view::buildView(s.app);
}

GameSession::~GameSession() = default;

void GameSession::frame(int64_t clockMicros, const WindowInput& input) {
  State& s = *state_;
  engine::InputFrame in = s.mapper.map(s.app, input, s.view.widgets);
  engine::InputFrame scripted = s.script.frame(engine::toSeconds(clockMicros));
  // A scripted touch stands in for the window's finger; keys add up.
  if (!scripted.touches.empty()) {
    in.touches = std::move(scripted.touches);
    in.mouseHeld = false;
  }
  in.keysHeld.insert(scripted.keysHeld.begin(), scripted.keysHeld.end());
  try {
    for (const script::Action& command : s.script.takeCommands()) script::applyCommand(s.app, command, s.scriptName);
  } catch (const script::ScriptError& e) {
    throw SessionError(std::string("option --script: ") + e.what());
  }
  s.app.frame(clockMicros, in);
  s.view = view::buildView(s.app, s.mapper.pressedWidget());
}

const View& GameSession::view() const { return state_->view; }

engine::App& GameSession::app() { return state_->app; }

bool GameSession::quitRequested() const { return state_->app.device().quitRequested; }

void GameSession::setPaused(bool paused) {
  // The game hears each change once: a window that first gains the focus after
  // opening unfocused has nothing to bring back.
  if (paused == state_->paused) return;
  state_->paused = paused;
  state_->app.setPaused(paused);
}

PhoneServices* GameSession::services() { return state_->services.get(); }

}  // namespace duelrun::desktop
