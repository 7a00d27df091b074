/*
 * Runs the endless track as a moving window of tiles around the runner. Init lays the first two
 * tiles and spawns the chosen character; after that each update compares the runner's z with
 * NextCheckPoint, and crossing it lays one tile, drops the oldest once there are enough, and
 * raises the pace. The same update then passes the pace to the animator and the score to the
 * in-run screen, until finishedandGameOver is set.
 */
#include "runner/level_manager.h"

#include <cmath>
#include <string>

#include "runner/runner_controller.h"
#include "runner/endless_interface.h"

namespace duelrun {

void LM::Init() {
  finishedandGameOver = false;
  app().time().setTimeScale(1);
  NextCheckPoint = 0;
  NextPointForSpawnTile = 0;
  TilesDisplacement = 30;
  StartingTilesSpawnner(1);
  StartingTilesSpawnner(0);
  SpawnSelectedPlayer();
  // The runner is looked up by tag, so it has to be spawned first; without one, tiles and pace
  // stand still.
  MyPlayer = app().findWithTag("Player");
  if (MyPlayer)
    if (auto* animator = MyPlayer->getComponent<engine::Animator>()) {
      animator->setFloat("RunSpeed", RunSpeed);
      animator->setFloat("SlideSpeed", SlideSpeed);
    }
}

engine::GameObject* LM::layTile(const std::string& path) {
  engine::GameObject* tile = app().instantiate(path, {0, 0, NextPointForSpawnTile}, engine::Quat::identity());
  if (tile) {
    LoopPath.emplace_back(tile);
    ++tilesLaid;
  }
  return tile;
}

void LM::StartingTilesSpawnner(int TileNum) {
  if (TileNum < 0 || static_cast<size_t>(TileNum) >= Tiles.size()) return;
  engine::GameObject* tile = layTile(Tiles[static_cast<size_t>(TileNum)]);
  StartingTiles[TileNum == 1 ? 0 : 1] = tile;
  NextPointForSpawnTile += TilesDisplacement;
}

void LM::SpawnSelectedPlayer() {
  const int selected = app().prefs().getInt("Selected_Character");
  // The stored choice counts from 1, so 1 picks PLayers[0]; a number outside the list spawns
  // nobody.
  if (selected < 1 || static_cast<size_t>(selected) > PLayers.size()) return;
  engine::GameObject* made =
      app().instantiate(PLayers[static_cast<size_t>(selected - 1)], {0, 0, -6}, engine::Quat::identity());
  if (!made) return;
  if (auto* tpc = made->getComponent<TPC>()) {
    tpc->Executed = true;
    tpc->Lane = 1;
    tpc->Multiplayer = false;
  }
  if (auto* animator = made->getComponent<engine::Animator>()) animator->setBool("Executed", true);
}

void LM::update() {
  if (finishedandGameOver) return;
  TileManager();
  AdjustSpeed();
  EndlessSettings();
}

void LM::TileManager() {
  if (!MyPlayer || MyPlayer->transform().position().z <= NextCheckPoint) return;
  if (Tiles.empty()) return;
  layTile(Tiles[static_cast<size_t>(app().random().range(0, static_cast<int>(Tiles.size())))]);
  // The first crossing, at z 0, makes three tiles; the next, at 30, adds a fourth at z 90 and
  // removes the one at z 0, so three remain.
  if (LoopPath.size() >= 4 && LoopPath.front()) {
    app().destroy(LoopPath.front().get());
    LoopPath.erase(LoopPath.begin());
  }
  NextCheckPoint += 30;
  NextPointForSpawnTile += 30;
  UpdateSpeed();
}

void LM::UpdateSpeed() {
  if (TPC* tpc = MyPlayer ? MyPlayer->getComponent<TPC>() : nullptr) tpc->UpdateSpeed(0.25f);
  if (SlideSpeed < 1.4f) SlideSpeed += 0.008f;
  if (RunSpeed < 1.6f) RunSpeed += 0.01f;
}

void LM::AdjustSpeed() {
  if (!MyPlayer) return;
  auto* animator = MyPlayer->getComponent<engine::Animator>();
  auto* tpc = MyPlayer->getComponent<TPC>();
  if (!animator || !tpc) return;
  // Full boost sets the bonus to 0.8, so a RunSpeed of 0.8 plays at 1.6.
  animator->setFloat("RunSpeed", RunSpeed + BonasRunningSpeed * tpc->SpeedController);
  animator->setFloat("SlideSpeed", SlideSpeed);
}

void LM::ScoreGenrator() {
  engine::GameObject* player = app().findWithTag("Player");
  if (!player) return;
  // Position, not elapsed time, makes the score: z 12.7 gives 25, and z below 0 gives 0.
  const double z2 = static_cast<double>(player->transform().position().z) * 2;
  ScoreVar = z2 > 0 ? static_cast<int>(z2) : 0;
}

void LM::EndlessSettings() {
  ScoreGenrator();
  if (engine::GameObject* ui = app().findWithTag("IGUI"))
    if (auto* screen = ui->getComponent<IngameUIManager>()) screen->ShowScore(std::to_string(ScoreVar + BonasScore));
}

}  // namespace duelrun
