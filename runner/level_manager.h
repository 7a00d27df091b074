// LM: the endless level. Lays 30-unit tiles ahead of the runner and removes old ones,
// raises the pace with every tile, spawns the chosen character and keeps the score.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class LM : public engine::Component {
 public:
  int ScoreVar = 0;
  int BonasScore = 0;
  std::vector<std::string> PLayers;  // runner template paths, in character order
  std::vector<std::string> Tiles;    // tile template paths, at least two
  std::array<engine::Ref<engine::GameObject>, 2> StartingTiles;
  std::vector<engine::Ref<engine::GameObject>> LoopPath;
  float TilesDisplacement = 30;
  float NextPointForSpawnTile = 0;
  float NextCheckPoint = 0;
  float SlideSpeed = 1;
  float RunSpeed = 0.8f;
  float BonasRunningSpeed = 0;
  engine::Ref<engine::GameObject> MyPlayer;
  bool finishedandGameOver = false;

  // Counts for summaries: every tile created, every fruit paid.
  int tilesLaid = 0;
  int fruitPaid = 0;

  void Init();
  void StartingTilesSpawnner(int TileNum);
  void SpawnSelectedPlayer();
  void TileManager();
  void UpdateSpeed();
  void AdjustSpeed();
  void EndlessSettings();
  void ScoreGenrator();

  void awake() override { Init(); }
  void update() override;

 private:
  engine::GameObject* layTile(const std::string& path);
};

}  // namespace duelrun
