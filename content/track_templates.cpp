/*
 * Registers the builders of everything on the track under path strings and supplies the pieces
 * they share. A registered lambda makes its object when it is called, so it captures its kind,
 * fruit, index or number by value. Tiles turn the layout table into a floor plus lists of obstacle
 * paths, fruit paths and positions for the tile filler; they name those templates by string only.
 * The strings written here in separate places therefore have to agree.
 */
#include "content/track_templates.h"

#include "audio_ads/baked_lighting.h"
#include "content/clips.h"
#include "content/runner_template.h"
#include "content/track_layouts.h"
#include "platform/engine/app.h"
#include "runner/fruit_pickup.h"
#include "runner/runner_controller.h"
#include "runner/tile_filler.h"

namespace duelrun::content {

namespace {

using engine::App;
using engine::Colour;
using engine::GameObject;
using engine::Vec3;

constexpr const char* kTrackShader = "Track/Lit";

// One light map for every tile of the track, shared by all Apps (it never changes).
engine::TextureRef trackLightmap() {
  // The static pointer gives each tile the same texture object, so two tiles can be recognised as
  // sharing one map by comparing pointers.
  static const engine::TextureRef map = std::make_shared<const engine::Texture>(engine::Texture{"TrackLightmap"});
  return map;
}
constexpr float kObstacleWidth = 2.2f;  // under 2.6, so a rolling runner only touches its own lane

const char* obstaclePath(Obstacle kind) {
  switch (kind) {
    case Obstacle::Barrier: return "OBS/Barrier";
    case Obstacle::Bar: return "OBS/Bar";
    case Obstacle::Block: return "OBS/Block";
    case Obstacle::Train: return "OBS/Train";
  }
  return "OBS/Block";
}

// A solid box tagged "OBS" with its drawn shape.
GameObject& box(App& app, const char* name, GameObject* parent, Vec3 size, float centreY, Colour colour) {
  // The object's origin stays at ground level and centreY lifts both collider and shape by the
  // same amount, so what is drawn matches what is hit.
  GameObject& o = app.createObject(name, parent);
  o.setTag("OBS");
  auto& collider = o.addComponent<engine::BoxCollider>();
  collider.size = size;
  collider.center = {0, centreY, 0};
  auto& shape = o.addComponent<engine::Shape>();
  shape.size = size;
  shape.offset = {0, centreY, 0};
  shape.colour = colour;
  return o;
}

void addObstacles(App& app) {
  for (Obstacle kind : {Obstacle::Barrier, Obstacle::Bar, Obstacle::Block, Obstacle::Train})
    app.templates().add(obstaclePath(kind), [kind](App& a) -> GameObject& { return buildObstacle(a, kind); });
}

void addFruit(App& app) {
  for (const FruitKind& k : kFruitKinds) {
    // The fruit is copied into the lambda, and its name must match one that PickUps knows, since
    // the payout is looked up by that name.
    app.templates().add(std::string("Pickups/") + k.name, [k](App& a) -> GameObject& {
      GameObject& fruit = buildFruitBody(a, k);
      auto& pick = fruit.addComponent<PickUps>();
      pick.Name = k.name;
      pick.PickSFX = {clips::fruit()};
      pick.setEnabled(false);  // the runner's touch switches it on
      return fruit;
    });
  }
}

void addTiles(App& app) {
  const auto& layouts = tileLayouts();
  for (size_t i = 0; i < layouts.size(); ++i) {
    app.templates().add("Sets/Tile" + std::to_string(i), [i](App& a) -> GameObject& {
      // The layout is fetched again through the index when a tile is built; the table is static,
      // so the reference stays valid.
      const TileLayout& layout = tileLayouts()[i];
      GameObject& tile = a.createObject("Tile" + std::to_string(i));
      tile.setTag("Sets");
      // Even and odd tile kinds get different floor shades.
      GameObject& floor =
          buildFloor(a, tile, i % 2 ? Colour{0.42f, 0.4f, 0.36f, 1} : Colour{0.47f, 0.44f, 0.39f, 1});
      // The floor's baked light comes with the tile and joins the scene's light maps.
      auto& renderer = floor.addComponent<engine::Renderer>();
      renderer.sharedMaterials.push_back(std::make_shared<engine::Material>(engine::Material{a.lighting().addShader(kTrackShader)}));
      auto& baked = tile.addComponent<Lightning_Bundle>();
      baked.m_Lightmaps = {trackLightmap()};
      // This entry keeps the address of the floor's renderer, so it is good only as long as the
      // tile's Floor child exists.
      baked.m_RendererInfo.push_back({&renderer, 0, {1, 1, 0, 0}});

      auto& filler = tile.addComponent<_SetInit_>();
      // Obstacles are listed, not built, here. Layout 1 has a barrier in lane 2 at z 8, which
      // becomes "OBS/Barrier" at x kLaneX[2], y 0, z 8. A lane is used as an array index
      // unchecked, so the table must hold valid lanes.
      for (const ObstacleAt& o : layout.obstacles)
        filler.OBS.push_back({obstaclePath(o.kind), {TPC::kLaneX[o.lane], 0, o.z}, engine::Quat::identity()});
      // These paths repeat the names addFruit makes from kFruitKinds; renaming a fruit there means
      // changing it here too.
      filler.PickUP = {"Pickups/Banana", "Pickups/Berry", "Pickups/Pine"};
      for (const FruitAt& f : layout.fruit)
        filler.PickUPLocation.push_back({{TPC::kLaneX[f.lane], kFruitHeight, f.z}, engine::Quat::identity()});
      return tile;
    });
  }
}

void addEffects(App& app) {
  app.templates().add("Particles_/Boost", [](App& a) -> GameObject& {
    GameObject& o = a.createObject("BoostDust");
    auto& effect = o.addComponent<engine::ParticleSystem>();
    // A duration of 0 marks a steady effect; the desktop view treats only durations above 0 as
    // bursts that end.
    effect.duration = 0;
    effect.colour = {0.85f, 0.8f, 0.65f, 0.6f};
    effect.size = 1.6f;
    return o;
  });
  app.templates().add("Particles_/Collide", [](App& a) -> GameObject& {
    GameObject& o = a.createObject("HitBurst");
    auto& effect = o.addComponent<engine::ParticleSystem>();
    effect.duration = 0.6;
    effect.colour = {1, 0.55f, 0.15f, 0.9f};
    effect.size = 2.0f;
    return o;
  });
}

}  // namespace

// Centres follow from heights so that solid pieces stand on y 0: a barrier 1.2 high is centred at
// 0.6, a block 6 high at 3. The bar hangs instead: 4.45 minus half of 2.5 puts its underside at
// 3.2.
GameObject& buildObstacle(App& app, Obstacle kind) {
  switch (kind) {
    // Barrier: 1.2 high, a jump (3.3 high) clears it.
    case Obstacle::Barrier: return box(app, "Barrier", nullptr, {kObstacleWidth, 1.2f, 1.0f}, 0.6f, {0.9f, 0.75f, 0.1f, 1});
    // Bar: from 3.2 up; the low shape (2.72 high) passes under, a standing runner does not.
    case Obstacle::Bar: return box(app, "Bar", nullptr, {kObstacleWidth, 2.5f, 1.0f}, 4.45f, {0.85f, 0.2f, 0.2f, 1});
    // Block shares the final return, which also gives a value outside the enum a block.
    case Obstacle::Block: break;
    case Obstacle::Train: {
      GameObject& train = app.createObject("Train");
      train.setTag("OBS");
      // Wagons 3.9 long at a spacing of 4 leave gaps of 0.1 and reach from -5.95 to 5.95, just
      // under the 12 units the layouts count on.
      for (float z : {-4.0f, 0.0f, 4.0f}) {
        GameObject& wagon = box(app, "Wagon", &train, {kObstacleWidth, 4.5f, 3.9f}, 2.25f, {0.2f, 0.45f, 0.75f, 1});
        wagon.transform().localPosition = {0, 0, z};
      }
      return train;
    }
  }
  return box(app, "Block", nullptr, {kObstacleWidth, 6.0f, 1.5f}, 3.0f, {0.45f, 0.45f, 0.55f, 1});
}

GameObject& buildFruitBody(App& app, const FruitKind& k) {
  GameObject& fruit = app.createObject(k.name);
  fruit.setTag("PickUps");
  auto& trigger = fruit.addComponent<engine::BoxCollider>();
  // As a trigger the fruit reports the runner's touch without being an obstacle.
  trigger.isTrigger = true;
  trigger.size = {1, 1, 1};
  fruit.addComponent<engine::AudioSource>();
  auto& shape = fruit.addComponent<engine::Shape>();
  shape.kind = engine::Shape::Kind::Sphere;
  shape.size = {0.8f, 0.8f, 0.8f};
  shape.colour = k.colour;
  GameObject& glow = app.createObject("Glow", &fruit);
  auto& effect = glow.addComponent<engine::ParticleSystem>();
  effect.duration = 0;
  effect.colour = {k.colour.r, k.colour.g, k.colour.b, 0.35f};
  effect.size = 1.2f;
  return fruit;
}

// A collider 1 high centred at -0.5 puts the walking surface at y 0, the level obstacles stand on.
// Its length is the full kTileLength, so tiles placed 30 units apart meet without a gap.
GameObject& buildFloor(App& app, GameObject& tile, Colour colour) {
  GameObject& floor = app.createObject("Floor", &tile);
  floor.setTag("Ground");
  auto& ground = floor.addComponent<engine::BoxCollider>();
  ground.size = {9, 1, kTileLength};
  ground.center = {0, -0.5f, 0};
  auto& shape = floor.addComponent<engine::Shape>();
  shape.size = ground.size;
  shape.offset = ground.center;
  shape.colour = colour;
  return floor;
}

// The names must be spelled as addTiles registers them; the count comes from the same table, so a
// new layout appears in both.
std::vector<std::string> tileTemplatePaths() {
  std::vector<std::string> out;
  for (size_t i = 0; i < tileLayouts().size(); ++i) out.push_back("Sets/Tile" + std::to_string(i));
  return out;
}

// This list is written out by hand and has to match the five runners registered by
// addTrackTemplates.
std::vector<std::string> runnerTemplatePaths() {
  return {"Players/P1", "Players/P2", "Players/P3", "Players/P4", "Players/P5"};
}

void addTrackTemplates(App& app) {
  addObstacles(app);
  addFruit(app);
  addTiles(app);
  addEffects(app);
  for (int c = 1; c <= 5; ++c)
    app.templates().add("Players/P" + std::to_string(c), [c](App& a) -> GameObject& { return buildRunner(a, c); });
}

}  // namespace duelrun::content
