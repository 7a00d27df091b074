/*
 * Registers the race's templates as builder functions, each under a path string. Runners,
 * obstacles, fruit, tiles and dust carry a NetworkView on their root object; the finish tabs are
 * plain interface panels without one. Tiles do not contain their obstacles: they carry positions
 * and obstacle numbers, and those numbers are the same ones that end the obstacle templates'
 * paths. The builders capture their loop values by copy, because they can run after the loop that
 * registered them has ended.
 */
#include "content/race_templates.h"

#include <string>

#include "content/clips.h"
#include "content/runner_template.h"
#include "content/track_layouts.h"
#include "content/track_templates.h"
#include "content/ui_builder.h"
#include "game/race_tiles.h"
#include "net/network_view.h"
#include "platform/engine/app.h"
#include "race/networked_runner.h"
#include "race/race_pickup.h"
#include "race/race_texts.h"
#include "race/race_tile_filler.h"

namespace duelrun::content {

namespace {

using engine::App;
using engine::Colour;
using engine::GameObject;
using engine::Vec3;


// Obstacle numbers on the wire.
int obstacleNumber(Obstacle kind) {
  // Both the obstacle paths and the tiles' number lists come from this mapping, so they agree with
  // each other. Every device in a race has to use the same numbers.
  switch (kind) {
    case Obstacle::Barrier: return 1;
    case Obstacle::Bar: return 2;
    case Obstacle::Block: return 3;
    case Obstacle::Train: return 4;
  }
  // Reached only by a value outside the enum, which then counts as a block.
  return 3;
}

void addRunners(App& app) {
  for (int c = 1; c <= 5; ++c)
    app.templates().add("Net/Players/P" + std::to_string(c), [c](App& a) -> GameObject& {
      GameObject& runner = buildRunnerFrame(a, c);
      runner.setLayer(MPC::kRunnerLayer);
      runner.addComponent<NetworkView>();
      // buildRunnerFrame leaves the controller out, so the race's own one is added here before
      // tuneRunner fills in its values.
      auto& mpc = runner.addComponent<MPC>();
      tuneRunner(mpc);
      // A child of the runner, so the name moves with it, 6.6 units above the runner's origin.
      GameObject& label = a.createObject("MyName", &runner);
      label.transform().localPosition = {0, 6.6f, 0};
      label.addComponent<engine::Text>().fontSize = 36;
      label.addComponent<engine::Shape>().size = {0, 0, 0};
      return runner;
    });
}

void addObstacles(App& app) {
  // A train's wagons have no view of their own: a hit on any takes the whole train.
  for (Obstacle kind : {Obstacle::Barrier, Obstacle::Bar, Obstacle::Block, Obstacle::Train})
    app.templates().add("Net/OBS/" + std::to_string(obstacleNumber(kind)), [kind](App& a) -> GameObject& {
      GameObject& o = buildObstacle(a, kind);
      o.addComponent<NetworkView>();
      return o;
    });
}

void addFruit(App& app) {
  for (const FruitKind& k : kFruitKinds) {
    app.templates().add(std::string("Net/Pickups/") + k.name, [k](App& a) -> GameObject& {
      GameObject& fruit = buildFruitBody(a, k);
      fruit.addComponent<NetworkView>();
      auto& pick = fruit.addComponent<MPickUps>();
      pick.Name = k.name;
      pick.setEnabled(false);  // the own runner's touch switches it on
      return fruit;
    });
  }
}

void addTiles(App& app) {
  for (int n = 1; n <= kRaceTileCount; ++n) {
    app.templates().add("Net/Sets/" + raceTileName(n), [n](App& a) -> GameObject& {
      const auto& layouts = tileLayouts();
      // Tile numbers start at 1 and wrap round the layouts. With eight layouts, S1 and S9 both use
      // layout 0, and S20 uses layout 3 (19 % 8).
      const TileLayout& layout = layouts[static_cast<size_t>(n - 1) % layouts.size()];
      GameObject& tile = a.createObject(raceTileName(n));
      tile.setTag("Sets");
      tile.addComponent<NetworkView>();
      buildFloor(a, tile, n % 2 ? Colour{0.4f, 0.42f, 0.37f, 1} : Colour{0.45f, 0.47f, 0.4f, 1});

      // The two lists run in parallel: entry i of one belongs to entry i of the other, so they
      // must grow together. For S2, the single barrier in lane 2 at z 8 gives one position and the
      // number 1.
      auto& filler = tile.addComponent<_SetInit_Multi>();
      for (const ObstacleAt& o : layout.obstacles) {
        filler.OBS.push_back({{RunnerCore::kLaneX[o.lane], 0, o.z}, engine::Quat::identity()});
        filler.NumberOrderforMultiPlayer.push_back(obstacleNumber(o.kind));
      }
      // Only empty marker objects named "1" to "5" are made, not fruit. A layout without fruit
      // gets no "Pickups" child, and fruit past the fifth entry is ignored.
      if (!layout.fruit.empty()) {
        GameObject& places = a.createObject("Pickups", &tile);
        for (size_t i = 0; i < layout.fruit.size() && i < 5; ++i) {
          GameObject& place = a.createObject(std::to_string(i + 1), &places);
          place.transform().localPosition = {RunnerCore::kLaneX[layout.fruit[i].lane], kFruitHeight, layout.fruit[i].z};
        }
      }
      return tile;
    });
  }
}

void addEffects(App& app) {
  app.templates().add("Net/Particles_/Dust_", [](App& a) -> GameObject& {
    GameObject& o = a.createObject("Dust_");
    o.setTag("Sync_Particles");
    o.addComponent<NetworkView>();
    auto& effect = o.addComponent<engine::ParticleSystem>();
    effect.duration = 0;
    effect.colour = {0.85f, 0.8f, 0.65f, 0.6f};
    effect.size = 1.6f;
    return o;
  });
}

void addTabs(App& app) {
  struct Tab {
    const char* path;
    const char* caption;
    Colour colour;
  };
  for (Tab t : {Tab{"RaceTabs/Winner", RaceTexts::kWinTab, {0.15f, 0.6f, 0.25f, 0.95f}},
                Tab{"RaceTabs/Loser", RaceTexts::kLose, {0.6f, 0.15f, 0.15f, 0.95f}},
                Tab{"RaceTabs/Abandon", RaceTexts::kAbandoned, {0.35f, 0.35f, 0.4f, 0.95f}}}) {
    app.templates().add(t.path, [t](App& a) -> GameObject& {
      // Adding 9 skips the prefix "RaceTabs/", so "RaceTabs/Winner" names the panel "Winner". A
      // prefix of another length needs another number here.
      GameObject& tab = ui::rootPanel(a, t.path + 9, t.colour);
      ui::text(a, tab, "Caption", t.caption, ui::Place{{0.5f, 0.5f}, {}, {900, 200}}, 110);
      return tab;
    });
  }
}

}  // namespace

void addRaceTemplates(App& app) {
  addRunners(app);
  addObstacles(app);
  addFruit(app);
  addTiles(app);
  addEffects(app);
  addTabs(app);
}

}  // namespace duelrun::content
