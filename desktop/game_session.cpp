// One phone driven by the window: the App with the game's content, its optional
// script, the input mapping and the view of the last frame.
#include "desktop/game_session.h"

#include "content/content.h"
#include "content/tuning.h"
#include "desktop/app_view.h"
#include "desktop/input_mapper.h"
#include "platform/engine/app.h"
#include "sim/script.h"
#include "sim/script_player.h"

namespace duelrun::desktop {

struct GameSession::State {
  explicit State(const SessionSettings& s) : app(config(s)) {}
  static engine::AppConfig config(const SessionSettings& s) {
    engine::AppConfig c;
    c.seed = s.seed;
    c.dataDir = s.dataDir;
    return c;
  }
  engine::App app;
  sim::ScriptPlayer script;
  InputMapper mapper;
  View view;
};

// The runner test scene until the boot screen exists.
int GameSession::startingScene() { return content::kRunnerTestScene; }

GameSession::GameSession(const SessionSettings& settings) : state_(std::make_unique<State>(settings)) {
  State& s = *state_;
  content::install(s.app);
  if (!settings.scriptPath.empty()) {
    try {
      s.script = sim::ScriptPlayer(sim::loadScript(settings.scriptPath));
    } catch (const std::exception& e) {
      throw SessionError(std::string("option --script: ") + e.what());
    }
  }
  s.app.scenes().onLoaded([&s](int buildIndex) { s.script.sceneOpened(buildIndex); });
  const int scene = settings.scene < 0 ? startingScene() : settings.scene;
  if (!s.app.scenes().has(scene)) throw SessionError("option --scene: there is no scene " + std::to_string(scene));
  s.app.scenes().loadNow(scene);
  s.view = buildView(s.app);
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
  s.app.frame(clockMicros, in);
  s.view = buildView(s.app, s.mapper.pressedWidget());
}

const View& GameSession::view() const { return state_->view; }

}  // namespace duelrun::desktop
