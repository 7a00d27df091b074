// Scene loads, objects kept across loads, templates and child lookup.
#include <stdexcept>

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

Routine countFrames(int* count) {
  for (;;) {
    co_await NextFrame();
    ++*count;
  }
}

// Scene 0 ("menu") is loaded by frame 0; scene 1 ("race") is ready to load.
struct SceneFixture {
  // Declared first so that it outlives the app, whose probes and scene listeners write into it.
  Trace t;
  App app{AppConfig{}};
  LogCatcher logs{app};
  Frames frames{app};
  SceneFixture() {
    app.scenes().add(0, "menu", [this](App& a) { a.createObject("menu item").addComponent<Probe>(t, "menu"); });
    app.scenes().add(1, "race", [this](App& a) { a.createObject("track").addComponent<Probe>(t, "track"); });
    // `this` is also the key under which the listener is registered. The callbacks hold the
    // fixture's address, so the fixture must stay where it was built.
    app.scenes().onUnloaded(this, [this](int i) { t.push_back("unloaded " + std::to_string(i)); });
    app.scenes().onLoaded(this, [this](int i) { t.push_back("loaded " + std::to_string(i)); });
    // A load takes effect at the end of a frame, so one frame brings the menu in. Its awake and
    // enable lines are cleared away; its start is still to come and opens the next frame's trace.
    app.scenes().load(0);
    frames.next();
    t.clear();
  }
  // Looks the object up anew on each call and needs scene 0 to be loaded.
  GameObject& menuItem() { return *app.find("menu item"); }
};

TEST(SceneLoad, ImmediateLoadTakesEffectAtTheEndOfTheFrameAfterTheAskingHandler) {
  SceneFixture s;
  Ref<GameObject> item(&s.menuItem());
  Hooks& asker = s.menuItem().addComponent<Hooks>();
  bool asked = false;
  asker.onUpdate = [&] {
    if (asked) return;
    asked = true;
    s.app.scenes().load(1);
    // Noted right after the request, to show that the active scene does not change under the
    // running handler.
    s.t.push_back(s.app.scenes().active() == 0 ? "handler finished in scene 0" : "handler saw the load");
  };
  s.frames.next();
  // The old scene is torn down and its unload told before the first object of the new one wakes.
  // The new objects wake and are enabled in the same frame but start in the next one.
  EXPECT_EQ(s.t, (Trace{"menu start", "menu update", "handler finished in scene 0", "menu late", "menu disable", "menu destroy",
                        "unloaded 0", "track awake", "track enable", "loaded 1"}));
  EXPECT_EQ(s.app.scenes().active(), 1);
  EXPECT_FALSE(item);
  s.t.clear();
  s.frames.next();
  EXPECT_EQ(s.t, (Trace{"track start", "track fixed", "track update", "track late"}));
}

TEST(SceneLoad, AsyncLoadCompletesOnALaterFrame) {
  SceneFixture s;
  Ref<GameObject> item(&s.menuItem());
  Hooks& asker = s.menuItem().addComponent<Hooks>();
  asker.onUpdate = [&] {
    if (!s.app.scenes().loading()) {
      EXPECT_TRUE(s.app.scenes().loadAsync(1));
    }
  };
  s.frames.next();
  EXPECT_EQ(s.app.scenes().active(), 0);
  EXPECT_TRUE(s.app.scenes().loading());
  EXPECT_TRUE(item);
  // The menu item is still alive here, so its hook can be taken off; the second frame then has to
  // finish the load without being asked again.
  asker.onUpdate = nullptr;
  s.frames.next();
  EXPECT_EQ(s.app.scenes().active(), 1);
  EXPECT_FALSE(s.app.scenes().loading());
  EXPECT_FALSE(item);
  EXPECT_NE(s.app.find("track"), nullptr);
}

struct UnknownCase {
  const char* name;
  bool async;
};

class SceneUnknownIndex : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(SceneUnknownIndex, LogsAnErrorAndChangesNothing) {
  SceneFixture s;
  Ref<GameObject> item(&s.menuItem());
  if (GetParam().async) {
    EXPECT_FALSE(s.app.scenes().loadAsync(7));
  } else {
    s.app.scenes().load(7);
  }
  // The error is logged by the call itself, before a frame runs. The three frames that follow
  // would bring out a load that had been queued anyway.
  EXPECT_EQ(s.logs.errors.size(), 1u);
  EXPECT_FALSE(s.app.scenes().loading());
  s.frames.run(3);
  EXPECT_EQ(s.app.scenes().active(), 0);
  EXPECT_TRUE(item);
  EXPECT_EQ(countOf(s.t, "unloaded 0"), 0);
}

INSTANTIATE_TEST_SUITE_P(Loads, SceneUnknownIndex,
                         ::testing::Values(UnknownCase{"immediate", false}, UnknownCase{"async", true}), CaseName());

TEST(SceneLoad, KeptObjectsKeepChildrenComponentsAndRoutinesButNotWhatMovedUnderTheScene) {
  SceneFixture s;
  GameObject& keeper = s.app.createObject("keeper");
  Probe& probe = keeper.addComponent<Probe>(s.t, "keeper");
  GameObject& keptChild = s.app.createObject("kept child", &keeper);
  GameObject& movedChild = s.app.createObject("moved child", &keeper);
  GameObject& movedKeeper = s.app.createObject("moved keeper");
  s.app.dontDestroyOnLoad(&keeper);
  s.app.dontDestroyOnLoad(&movedKeeper);
  // Both objects lose their protection by moving under an object of the scene: survival follows
  // the parent they have at the time of the load, not the earlier dontDestroyOnLoad call.
  movedChild.setParent(&s.menuItem());
  movedKeeper.setParent(&s.menuItem());
  int frames = 0;
  probe.startRoutine(countFrames(&frames));
  // A Ref turns false when its target is destroyed, so these can be tested after the load, where
  // the plain references could not.
  Ref<GameObject> keeperRef(&keeper), keptChildRef(&keptChild), movedChildRef(&movedChild), movedKeeperRef(&movedKeeper);
  Ref<Probe> probeRef(&probe);

  s.app.scenes().load(1);
  s.frames.next();
  ASSERT_EQ(s.app.scenes().active(), 1);
  EXPECT_TRUE(keeperRef);
  EXPECT_TRUE(keptChildRef);
  EXPECT_TRUE(probeRef);
  EXPECT_FALSE(movedChildRef);
  EXPECT_FALSE(movedKeeperRef);
  EXPECT_EQ(keeper.children(), std::vector<GameObject*>{&keptChild});

  s.t.clear();
  // Two more resumes in two frames show that the routine came through the load. The trace was
  // cleared just before, so an awake or start that ran again would be seen.
  const int before = frames;
  s.frames.run(2);
  EXPECT_EQ(frames, before + 2);
  EXPECT_EQ(countOf(s.t, "keeper update"), 2);
  EXPECT_EQ(countOf(s.t, "keeper awake"), 0);
  EXPECT_EQ(countOf(s.t, "keeper start"), 0);
}

TEST(SceneLoad, ListenersOfTheSceneEndWithItKeptOnesHearAndAThrowerStopsNoOther) {
  SceneFixture s;
  Probe& inScene = s.menuItem().addComponent<Probe>(s.t, "in scene");
  GameObject& keeper = s.app.createObject("keeper");
  s.app.dontDestroyOnLoad(&keeper);
  Probe& kept = keeper.addComponent<Probe>(s.t, "kept");
  // The scene's objects are gone before the unload is told, so this one never hears it.
  s.app.scenes().onUnloaded(inScene, [&](int i) { s.t.push_back("in scene heard unload " + std::to_string(i)); });
  // Its address serves as the listener's key; the value is not used.
  int thrower = 0;
  s.app.scenes().onLoaded(&thrower, [](int) { throw std::runtime_error("listener failed"); });
  s.app.scenes().onLoaded(kept, [&](int i) { s.t.push_back("kept heard load " + std::to_string(i)); });
  s.t.clear();

  s.app.scenes().load(1);
  s.frames.next();
  for (const char* line : {"unloaded 0", "loaded 1", "kept heard load 1"}) EXPECT_EQ(countOf(s.t, line), 1) << line;
  EXPECT_EQ(countOf(s.t, "in scene heard unload 0"), 0);
  // Checked before the second load, because the throwing listener stays subscribed and would log
  // again.
  ASSERT_EQ(s.logs.errors.size(), 1u);
  EXPECT_NE(s.logs.errors[0].find("listener failed"), std::string::npos);

  // The kept probe still exists after this, so it is the unsubscribing that silences it, while the
  // fixture's own listener still hears the load.
  s.app.scenes().unsubscribe(&kept);
  s.app.scenes().load(0);
  s.frames.next();
  EXPECT_EQ(countOf(s.t, "kept heard load 0"), 0);
  EXPECT_EQ(countOf(s.t, "loaded 0"), 1);
}

// Finds its body in awake: the whole template is built before any awake runs.
class Linker : public Component {
 public:
  Ref<GameObject> body;
  void awake() override { body = gameObject().findChild("Body"); }
};

TEST(Templates, EachCopyIsIndependentAndItsReferencesPointInsideIt) {
  App app{AppConfig{}};
  LogCatcher logs{app};
  app.templates().add("Players/P3", [](App& a) -> GameObject& {
    GameObject& root = a.createObject("P3");
    // Linker is added before Body exists. Its awake still finds the child, because awake waits
    // until the builder is done.
    root.addComponent<Linker>();
    a.createObject("Body", &root).transform().localPosition = {0, 1, 0};
    return root;
  });
  GameObject* first = app.instantiate("Players/P3", {1, 0, 0});
  GameObject* second = app.instantiate("Players/P3", {-1, 0, 0});
  ASSERT_TRUE(first && second);
  ASSERT_NE(first, second);
  GameObject* firstBody = first->getComponent<Linker>()->body.get();
  GameObject* secondBody = second->getComponent<Linker>()->body.get();
  ASSERT_NE(firstBody, nullptr);
  EXPECT_EQ(firstBody, first->findChild("Body"));
  EXPECT_EQ(secondBody, second->findChild("Body"));
  EXPECT_NE(firstBody, secondBody);

  first->transform().localPosition = {5, 0, 0};
  // The body's local offset (0, 1, 0) is added to its root's new place (5, 0, 0); the second body
  // still stands over its own root at (-1, 0, 0).
  EXPECT_EQ(firstBody->transform().position(), (Vec3{5, 1, 0}));
  EXPECT_EQ(secondBody->transform().position(), (Vec3{-1, 1, 0}));

  app.destroy(first);
  // The destroy takes hold at the end of a frame; the two objects left are the second root and its
  // Body.
  app.frame(0);
  EXPECT_TRUE(second->getComponent<Linker>()->body);
  EXPECT_EQ(app.objects().size(), 2u);

  EXPECT_EQ(app.instantiate("Players/P9"), nullptr);
  EXPECT_EQ(logs.errors.size(), 1u);
}

struct ChildCase {
  const char* name;
  const char* path;
  const char* found;  // nullptr: no such child
};

class FindChild : public ::testing::TestWithParam<ChildCase> {};

TEST_P(FindChild, ByNameOrPathInactiveIncluded) {
  App app{AppConfig{}};
  GameObject& panel = app.createObject("Panel");
  GameObject& normal = app.createObject("Normal", &panel);
  app.createObject("CoinsValue", &app.createObject("Coins", &normal));
  GameObject& paused = app.createObject("Paused", &panel);
  app.createObject("Resume", &paused);
  // Switched off before the lookup, so that the "Paused/Resume" case has to pass through an
  // inactive object.
  paused.setActive(false);

  // The path starts at the panel's children, so "Panel" itself is not part of it, unlike the paths
  // given to app.find in the next test.
  GameObject* hit = panel.findChild(GetParam().path);
  if (GetParam().found) {
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->name(), GetParam().found);
  } else {
    EXPECT_EQ(hit, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FindChild,
                         ::testing::Values(ChildCase{"direct_child", "Normal", "Normal"},
                                           ChildCase{"path", "Normal/Coins/CoinsValue", "CoinsValue"},
                                           ChildCase{"path_through_inactive", "Paused/Resume", "Resume"},
                                           ChildCase{"missing_leaf", "Normal/Coins/Gems", nullptr},
                                           ChildCase{"missing_middle", "Normal/Gems/CoinsValue", nullptr},
                                           ChildCase{"empty", "", nullptr}),
                         CaseName());

TEST(FindChild, ByIndexAndAppFindSeesOnlyActiveObjects) {
  App app{AppConfig{}};
  GameObject& panel = app.createObject("Panel");
  GameObject& normal = app.createObject("Normal", &panel);
  GameObject& paused = app.createObject("Paused", &panel);
  GameObject& resume = app.createObject("Resume", &paused);
  paused.setActive(false);

  EXPECT_EQ(panel.child(0), &normal);
  EXPECT_EQ(panel.child(1), &paused);
  EXPECT_EQ(panel.child(2), nullptr);
  EXPECT_EQ(app.find("Panel/Normal"), &normal);
  // Resume was not switched off itself; its inactive parent is enough to hide it.
  EXPECT_EQ(app.find("Panel/Paused/Resume"), nullptr);
  EXPECT_EQ(app.find("Resume"), nullptr);
  paused.setActive(true);
  EXPECT_EQ(app.find("Panel/Paused/Resume"), &resume);
}

}  // namespace
}  // namespace duelrun::engine::testing
