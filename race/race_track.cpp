// The race track: the master lays every tile through the room service, so both phones race
// on the same one, and removes the tiles both runners have left behind.
#include <exception>

#include "net/match_manager.h"

#include "race/race_level_manager.h"
#include "race/race_tile_filler.h"
#include "race/room_objects.h"

namespace duelrun {

void MultiplayerGameLevelManger::StartingTilesSpawnner(int TileNum) {
  if (TileNum < 0 || static_cast<size_t>(TileNum) >= Tiles.size()) return;
  engine::GameObject* tile = NetworkedObjects::Instantiate(app(), "Sets/" + Tiles[static_cast<size_t>(TileNum)],
                                                           {0, 0, NextPointForSpawnTile}, engine::Quat::identity());
  if (tile) LoopPath.emplace_back(tile);
  NextPointForSpawnTile += TilesDisplacement;
}

void MultiplayerGameLevelManger::TileMainFunx() {
  if (!IsMaster() || !Activate_Tiles_Algo) return;
  const std::vector<engine::GameObject*> runners = app().findAllWithTag("Player");
  if (runners.size() < 2 || Tiles.empty()) return;
  const bool secondLeads = runners[1]->transform().position().z >= runners[0]->transform().position().z;
  engine::GameObject* leader = secondLeads ? runners[1] : runners[0];
  engine::GameObject* trailer = secondLeads ? runners[0] : runners[1];
  if (leader->transform().position().z <= NextCheckPoint) return;

  const std::string& name = Tiles[static_cast<size_t>(app().random().range(0, static_cast<int>(Tiles.size())))];
  if (engine::GameObject* tile =
          NetworkedObjects::Instantiate(app(), "Sets/" + name, {0, 0, NextPointForSpawnTile}, engine::Quat::identity()))
    LoopPath.emplace_back(tile);

  const float trailerZ = trailer->transform().position().z;
  try {
    while (!LoopPath.empty()) {
      engine::GameObject* tile = LoopPath.front().get();
      // A tile that is already gone needs no removal; kept, it would stop every later pass.
      if (!tile) {
        LoopPath.erase(LoopPath.begin());
        continue;
      }
      if (!(trailerZ > tile->transform().position().z + 15)) break;
      if (auto* filler = tile->getComponent<_SetInit_Multi>())
        filler->Destruction();
      else
        NetworkedObjects::Destroy(app(), tile);
      LoopPath.erase(LoopPath.begin());
    }
  } catch (const std::exception& e) {
    app().log().error("Destroying Error Tiles", e.what());
  }

  NextCheckPoint += TilesDisplacement;
  NextPointForSpawnTile += TilesDisplacement;
  UpdateSpeed();
  if (NM) NM->UpdateClientSpeed();
}

}  // namespace duelrun
