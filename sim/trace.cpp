/*
 * Builds the trace object of one phone from the state of its scene and writes such objects to a
 * file, one per line. The scene decides which fields appear: a race level manager brings the
 * race's fields, otherwise a tagged runner brings its own, and a level manager adds score and
 * tiles. Scene, sounds and panels are in each line. Building a line is not a pure read, because it
 * empties the App's record of started sounds.
 */
#include "sim/trace.h"

#include <stdexcept>

#include "platform/engine/app.h"
#include "race/networked_runner.h"
#include "race/race_level_manager.h"
#include "runner/level_manager.h"
#include "runner/runner_core.h"
#include "script/ui_targets.h"
#include "sim/json_numbers.h"
#include "sim/options.h"

namespace duelrun::sim {

// An existing file at this path is emptied, so a trace holds one run.
TraceFile::TraceFile(const std::string& path) : out_(path, std::ios::trunc) {
  if (!out_) throw UsageError("option --trace: cannot write the file " + path);
}

// The newline does not flush, so the last lines may reach the file only when the stream closes.
void TraceFile::write(const nlohmann::json& line) { out_ << line.dump() << '\n'; }

namespace {

// Takes the common base, so that the race runner and the single runner give the same fields.
void addRunner(nlohmann::json& j, engine::GameObject& runner, const RunnerCore& tpc) {
  j["Lane"] = tpc.Lane;
  j["pos"] = vec(runner.transform().position());
  j["Speed"] = shortest(tpc.Speed);
  j["SpeedController"] = shortest(tpc.SpeedController);
  j["PlayerState"] = tpc.PlayerState;
  j["PLayerOnGround"] = tpc.PLayerOnGround;
  j["CurrentStamina"] = shortest(tpc.CurrentStamina);
  j["BoostActive"] = tpc.BoostActive;
  if (auto* animator = runner.getComponent<engine::Animator>()) {
    nlohmann::json anim = nlohmann::json::object();
    for (auto& [name, p] : animator->parameters()) {
      switch (p.kind) {
        case engine::Animator::Kind::Float: anim[name] = shortest(p.f); break;
        case engine::Animator::Kind::Int: anim[name] = p.i; break;
        default: anim[name] = p.b; break;
      }
    }
    j["anim"] = anim;
  }
  if (auto* capsule = runner.getComponent<engine::CapsuleCollider>())
    j["collider"] = {{"radius", shortest(capsule->radius)},
                     {"height", shortest(capsule->height)},
                     {"center_y", shortest(capsule->center.y)}};
}

// The race: this phone's own runner, the copy of the opponent's, health, score, tiles.
void addRace(nlohmann::json& j, const engine::App& app, const MultiplayerGameLevelManger& race) {
  if (engine::GameObject* own = race.MyPlayer.get())
    if (auto* mpc = own->getComponent<MPC>()) {
      addRunner(j, *own, *mpc);
      j["MyHealth"] = mpc->MyHealth;
    }
  // The opponent is the tagged runner that is not this phone's own; until its copy exists, the
  // line has no "opponent" field.
  for (engine::GameObject* o : app.findAllWithTag("Player"))
    if (auto* copy = o->getComponent<MPC>(); copy && !copy->IsMine())
      j["opponent"] = {{"pos", vec(o->transform().position())},
                       {"BoostActive", copy->BoostActive},
                       {"PLayerOnGround", copy->PLayerOnGround}};
  j["ScoreVar"] = race.ScoreVar;
  j["BonasScore"] = race.BonasScore;
  nlohmann::json tiles = nlohmann::json::array();
  // The master lays the tiles; the other phone only has its copies.
  for (engine::GameObject* tile : app.findAllWithTag("Sets")) tiles.push_back(shortest(tile->transform().position().z));
  j["tiles"] = tiles;
}

}  // namespace

nlohmann::json traceLine(engine::App& app, int phone, double stepTime) {
  nlohmann::json j;
  j["t"] = stepTime;
  j["clock"] = app.time().unscaledTime();
  j["phone"] = phone;
  j["scene"] = app.scenes().active();
  MultiplayerGameLevelManger* race = nullptr;
  // The race is looked for first because its opponent copy also carries the "Player" tag, so the
  // tag alone could pick the wrong runner.
  if (engine::GameObject* holder = app.findWithTag("MGLM")) race = holder->getComponent<MultiplayerGameLevelManger>();
  if (race) {
    addRace(j, app, *race);
  } else if (engine::GameObject* runner = app.findWithTag("Player")) {
    if (auto* tpc = runner->getComponent<RunnerCore>()) addRunner(j, *runner, *tpc);
  }
  if (engine::GameObject* holder = app.findWithTag("LevelManager"))
    if (auto* level = holder->getComponent<LM>()) {
      j["ScoreVar"] = level->ScoreVar;
      j["BonasScore"] = level->BonasScore;
      nlohmann::json tiles = nlohmann::json::array();
      // Empty slots are skipped, so the array can be shorter than LoopPath and an index in it is
      // not a slot number.
      for (auto& tile : level->LoopPath)
        if (tile) tiles.push_back(shortest(tile->transform().position().z));
      j["tiles"] = tiles;
    }
  nlohmann::json sfx = nlohmann::json::array();
  // Draining means a second call at the same moment would report no sounds: build one line per
  // step and write it.
  for (auto& s : app.audio().drainStarted()) sfx.push_back(s.clip);
  j["sfx"] = sfx;
  j["panels"] = script::shownPanels(app);
  return j;
}

}  // namespace duelrun::sim
