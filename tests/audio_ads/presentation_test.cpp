// The intro movie holds until the player finishes; baked lighting merges its light
// maps into the scene's list and remaps its renderers.
#include <gtest/gtest.h>

#include "audio_ads/baked_lighting.h"
#include "audio_ads/intro_video.h"
#include "game/scene_index.h"

namespace duelrun {
namespace {

// Checks two pieces of scene presentation without a real player or renderer. The intro tests
// replace the movie player with a function that keeps the completion callback, so the test chooses
// the moment the film ends. The lighting tests build tiles that carry their own light maps and
// then read the shared map list and the renderer and light settings. That list belongs to the app
// and grows with each tile, so the order of tiles and scene loads decides the resulting indices.
TEST(IntroMovie, FinishesWhenThePlayerDoes) {
  engine::App app(engine::AppConfig{});
  std::function<void()> finish;
  std::string played;
  app.setMoviePlayer([&](const std::string& file, std::function<void()> done) {
    // Nothing calls the kept callback during the ten frames below, so the intro has to stay
    // unfinished for as long as the player is silent.
    played = file;
    finish = std::move(done);
  });
  auto& intro = app.createObject("Intro").addComponent<Intro_Src>();
  for (int k = 0; k < 10; ++k) app.frame(k * 16'667);
  EXPECT_EQ(played, "Ulvar_Logo.mp4");
  EXPECT_FALSE(intro.finished);
  finish();
  // Two frames are allowed for the intro's routine to notice the callback.
  app.frame(10 * 16'667);
  app.frame(11 * 16'667);
  EXPECT_TRUE(intro.finished);
}

// No movie player is set here, so there is no callback to wait for and the first frame must
// already finish the intro.
TEST(IntroMovie, HeadlessItEndsAtOnce) {
  engine::App app(engine::AppConfig{});
  auto& intro = app.createObject("Intro").addComponent<Intro_Src>();
  app.frame(0);
  EXPECT_TRUE(intro.finished);
}

class BakedLighting : public ::testing::Test {
 protected:
  BakedLighting() : app(engine::AppConfig{}) {
    // The registered shader and `strayShader` share a name but not an address. Comparing pointers
    // later proves that the material was moved to the registered one.
    shader = app.lighting().addShader("Lit");
    app.scenes().add(0, "Scene", [](engine::App&) {});
    app.scenes().loadNow(kBootScene);
  }
  engine::TextureRef texture(const char* name) { return std::make_shared<engine::Texture>(engine::Texture{name}); }
  // A tile with one renderer on light map `index` and one light, carrying `maps`.
  Lightning_Bundle& tile(const std::vector<engine::TextureRef>& maps, const std::vector<engine::TextureRef>& dirs,
                         int index) {
    // The bundle applies its maps by the time this function returns, with no frame run. Its fields
    // are therefore filled inside the batch, before `endBatch()`.
    app.beginBatch();
    engine::GameObject& o = app.createObject("Tile");
    auto& renderer = o.addComponent<engine::Renderer>();
    renderer.sharedMaterials.push_back(std::make_shared<engine::Material>(engine::Material{&strayShader}));
    auto& light = o.addComponent<engine::Light>();
    auto& bundle = o.addComponent<Lightning_Bundle>();
    bundle.m_Lightmaps = maps;
    bundle.m_LightmapsDir = dirs;
    bundle.m_RendererInfo.push_back({&renderer, index, {2, 2, 0.5f, 0.25f}});
    bundle.m_LightInfo.push_back({&light, 2, 1});
    app.endBatch();
    return bundle;
  }
  engine::App app;
  const engine::Shader* shader;
  engine::Shader strayShader{"Lit"};  // the same shader name, a different instance
};

// Both tiles carry the same colour maps but fresh directional textures with equal names, and the
// list still stays at two entries. Index 1 in the bundle stays 1 in the list, because the first
// tile's maps start at slot 0.
TEST_F(BakedLighting, ASecondCopyReusesTheMaps) {
  auto a = texture("a"), b = texture("b");
  auto& first = tile({a, b}, {texture("da"), texture("db")}, 1);
  EXPECT_EQ(app.lighting().lightmaps.size(), 2u);
  EXPECT_EQ(app.lighting().mode, engine::LightmapsMode::CombinedDirectional);
  auto& second = tile({a, b}, {texture("da"), texture("db")}, 1);
  EXPECT_EQ(app.lighting().lightmaps.size(), 2u);
  for (auto* bundle : {&first, &second}) {
    auto* renderer = bundle->getComponent<engine::Renderer>();
    EXPECT_EQ(renderer->lightmapIndex, 1);
    EXPECT_EQ(renderer->lightmapScaleOffset, (std::array<float, 4>{2, 2, 0.5f, 0.25f}));
    EXPECT_EQ(renderer->sharedMaterials[0]->shader, shader) << "the shader is found again by name";
    const auto& baked = bundle->getComponent<engine::Light>()->bakingOutput;
    EXPECT_TRUE(baked.isBaked);
    EXPECT_EQ(baked.lightmapBakeType, 2);
    EXPECT_EQ(baked.mixedLightingMode, 1);
    EXPECT_EQ(baked.probeOcclusionLightIndex, 0);
  }
}

// The scene's own map holds slot 0, so the tile's local index 0 has to become 1. An unshifted
// index would light the tile with the scene's map.
TEST_F(BakedLighting, NewMapsAppendAfterTheScenesOwn) {
  app.lighting().lightmaps.push_back({texture("scene"), nullptr, nullptr});
  auto& bundle = tile({texture("own")}, {}, 0);
  ASSERT_EQ(app.lighting().lightmaps.size(), 2u);
  EXPECT_EQ(app.lighting().lightmaps[1].colour->name, "own");
  EXPECT_EQ(bundle.getComponent<engine::Renderer>()->lightmapIndex, 1);
  EXPECT_EQ(app.lighting().mode, engine::LightmapsMode::NonDirectional) << "no directional maps";
}

TEST_F(BakedLighting, ReappliedAfterEverySceneLoadWhileOn) {
  auto& bundle = tile({texture("own")}, {}, 0);
  // The tile must survive the loads below, since it is the one that puts its map back into the
  // cleared list.
  app.dontDestroyOnLoad(&bundle.gameObject());
  app.frame(0);
  app.lighting().lightmaps.clear();
  app.scenes().loadNow(kBootScene);
  EXPECT_EQ(app.lighting().lightmaps.size(), 1u);
  // Once disabled, the bundle must no longer react to a scene load, so the cleared list stays
  // empty.
  bundle.setEnabled(false);
  app.lighting().lightmaps.clear();
  app.scenes().loadNow(kBootScene);
  EXPECT_TRUE(app.lighting().lightmaps.empty());
}

}  // namespace
}  // namespace duelrun
