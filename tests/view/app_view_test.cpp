// The plain-data view of an App: shapes of the runner scene in the world, the camera
// (the scene's own or the one that follows the runner), widgets in draw order with
// their rectangles and state, and the sounds of the frame.
#include <gtest/gtest.h>

#include "content/content.h"
#include "content/runner_template.h"
#include "content/tuning.h"
#include "game/scene_index.h"
#include "platform/engine/animator.h"
#include "platform/engine/shape.h"
#include "platform/engine/ui.h"
#include "runner/fruit_pickup.h"
#include "runner/particle_controller.h"
#include "runner/runner_controller.h"
#include "view/app_view.h"

namespace duelrun::view {
namespace {

using engine::App;
using engine::AppConfig;
using engine::GameObject;

// The first shape of that name wins, and no match gives null, so callers assert before they read
// it. The pointer leads into `v.shapes`: it holds only while that View lives and its list is
// unchanged, so don't pass a temporary from `buildView`.
const ShapeView* shapeNamed(const View& v, const std::string& name) {
  for (const auto& s : v.shapes)
    if (s.name == name) return &s;
  return nullptr;
}

// Same lookup and same lifetime as `shapeNamed`. As `v.widgets` is in draw order, two widgets
// sharing a name yield the one drawn first.
const WidgetView* widgetNamed(const View& v, const std::string& name) {
  for (const auto& w : v.widgets)
    if (w.name == name) return &w;
  return nullptr;
}

TEST(AppView, RunnerSceneHasTheRunnerAndTheFloorSeenFromBehindAndAbove) {
  App app(AppConfig{});
  content::install(app);
  app.scenes().loadNow(kRunnerTestScene);
  app.frame(0);
  app.frame(16'667);
  const View v = buildView(app);
  EXPECT_EQ(v.scene, kRunnerTestScene);

  GameObject* runner = app.findWithTag("Player");
  ASSERT_NE(runner, nullptr);
  const ShapeView* body = shapeNamed(v, runner->name());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->kind, ShapeView::Kind::Capsule);
  EXPECT_EQ(body->tag, "Player");
  const auto* shape = runner->getComponent<engine::Shape>();
  const engine::Vec3 at = runner->transform().position();
  // Position plus offset, with no rotation or scale in the sum, so this holds for a runner that is
  // neither turned nor scaled.
  EXPECT_FLOAT_EQ(body->centre.y, at.y + shape->offset.y);
  EXPECT_FLOAT_EQ(body->centre.z, at.z + shape->offset.z);
  EXPECT_FLOAT_EQ(body->size.y, shape->size.y);

  const ShapeView* floor = shapeNamed(v, "Floor");
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->kind, ShapeView::Kind::Box);
  // Sizes are full extents, so 9 puts the floor's sides 4.5 either way from its centre.
  EXPECT_FLOAT_EQ(floor->size.x, 9);
  EXPECT_LT(floor->centre.y, 0);

  // With no camera taken from the scene the view supplies the one that follows the runner. The
  // checks are bounds, so its exact place can be tuned: for a unit vector, a forward z above 0.8
  // keeps the tilt under about 37 degrees.
  EXPECT_FALSE(v.camera.fromScene);
  EXPECT_LT(v.camera.position.z, at.z);
  EXPECT_GT(v.camera.position.y, at.y + 2);
  EXPECT_GT(v.camera.forward.z, 0.8f);
  EXPECT_LT(v.camera.forward.y, 0);  // looks down onto the track
}

TEST(AppView, EachCharactersRunnerBecomesItsFigureAtItsFeet) {
  for (int character = 1; character <= 5; ++character) {
    // A new App per character, so the count of one figure and the lookup by name can only meet
    // this round's runner.
    App app(AppConfig{});
    content::install(app);
    GameObject& runner = content::buildRunner(app, character);
    runner.transform().localPosition = {2.66f, 0.5f, 40};
    const View v = buildView(app);
    ASSERT_EQ(v.figures.size(), 1u) << character;
    const FigureView& f = v.figures[0];
    EXPECT_EQ(f.object, runner.id());
    EXPECT_EQ(f.character, character);
    EXPECT_FLOAT_EQ(f.position.x, 2.66f);
    // The figure stands at the transform's own height, 0.5, with none of the capsule's offset
    // added as there is for a shape's centre.
    EXPECT_FLOAT_EQ(f.position.y, 0.5f);
    EXPECT_FLOAT_EQ(f.forward.z, 1);
    EXPECT_FALSE(f.signals.streamed);
    const ShapeView* body = shapeNamed(v, runner.name());
    ASSERT_NE(body, nullptr);
    // The capsule stays in the shape list and is only marked, so whatever draws the view has to
    // heed the flag.
    EXPECT_TRUE(body->figure) << "the capsule is not drawn over the figure";
  }
}

// Each animation parameter reaches the figure's graph as its own signal.
TEST(AppView, FigureCarriesTheRunnersAnimationParameters) {
  using Flag = bool figure::Signals::*;
  // Pairs an animator parameter with the member it must reach. `Onground` is checked further down
  // instead, by clearing it, since the loop here sets one flag and expects the others to be false.
  const struct {
    const char* parameter;
    Flag signal;
  } kBools[] = {
      {"Executed", &figure::Signals::executed},   {"S1", &figure::Signals::slide},
      {"DR", &figure::Signals::stepRight},         {"DL", &figure::Signals::stepLeft},
      {"RR", &figure::Signals::rollRight},         {"RL", &figure::Signals::rollLeft},
      {"JumpRight", &figure::Signals::jumpRight}, {"JumpLeft", &figure::Signals::jumpLeft},
      {"AfterHit", &figure::Signals::afterHit},
  };
  // One parameter is set per fresh runner, and the whole table is then read: `&other == &b` is
  // true for the row under test alone. If "DR" and "DL" were crossed, setting "DR" would fail
  // twice, once for the missing `stepRight` and once for the stray `stepLeft`.
  for (const auto& b : kBools) {
    App app(AppConfig{});
    content::install(app);
    GameObject& runner = content::buildRunner(app, 2);
    runner.getComponent<engine::Animator>()->setBool(b.parameter, true);
    // Copied by value because the View is a temporary that is gone after this statement; a
    // reference into it would dangle. `at(0)` throws if there is no figure, where `[0]` would be
    // undefined.
    const figure::Signals s = buildView(app).figures.at(0).signals;
    for (const auto& other : kBools) EXPECT_EQ(s.*other.signal, &other == &b) << b.parameter << " set, " << other.parameter;
  }

  App app(AppConfig{});
  content::install(app);
  GameObject& runner = content::buildRunner(app, 2);
  auto* animator = runner.getComponent<engine::Animator>();
  EXPECT_FLOAT_EQ(buildView(app).figures.at(0).signals.runSpeed, 0.8f) << "the default before the level manager sets it";
  // The two speeds differ from each other and from the 0.8 default, so a swapped or ignored
  // parameter shows.
  animator->setFloat("RunSpeed", 1.3f);
  animator->setFloat("SlideSpeed", 1.2f);
  animator->setBool("Onground", false);
  figure::Signals s = buildView(app).figures.at(0).signals;
  EXPECT_FLOAT_EQ(s.runSpeed, 1.3f);
  EXPECT_FLOAT_EQ(s.slideSpeed, 1.2f);
  EXPECT_FALSE(s.onGround);

  // The hit: first the trigger, then the clip it starts, for the clip's length.
  animator->setTrigger(TPC::Collided);
  // No frame has run since the trigger was set, so it is still pending and the clip has not begun.
  s = buildView(app).figures.at(0).signals;
  EXPECT_TRUE(s.collided);
  EXPECT_FALSE(s.hitPlaying);
  // Running frames lets the animator use up the trigger and enter the clip, so `collided` drops as
  // `hitPlaying` rises. A view built only after these frames would not show the trigger at all.
  app.frame(0);
  app.frame(16'667);
  s = buildView(app).figures.at(0).signals;
  EXPECT_FALSE(s.collided);
  EXPECT_TRUE(s.hitPlaying);
  EXPECT_FLOAT_EQ(s.hitLength, static_cast<float>(content::kHitAnimationSeconds));
}

TEST(AppView, SceneCameraWinsAndHiddenThingsAreLeftOut) {
  // No content is installed, so the shapes in the view are the test's own and can be counted
  // exactly.
  App app(AppConfig{});
  GameObject& cam = app.createObject("Cam");
  cam.transform().localPosition = {1, 2, 3};
  cam.transform().localRotation = engine::Quat::euler(0, 90, 0);  // looks along +x
  cam.addComponent<engine::Camera>().fieldOfView = 45;

  GameObject& shown = app.createObject("Shown");
  shown.addComponent<engine::Shape>().offset = {0, 1, 0};
  shown.transform().localPosition = {5, 0, 0};
  shown.transform().localRotation = engine::Quat::euler(0, 90, 0);
  GameObject& hidden = app.createObject("Hidden");
  hidden.addComponent<engine::Shape>();
  // Three separate ways to be left out follow: an inactive object, a disabled component on an
  // active object, and a destroyed object.
  hidden.setActive(false);
  GameObject& off = app.createObject("Off");
  off.addComponent<engine::Shape>().setEnabled(false);
  GameObject& doomed = app.createObject("Doomed");
  doomed.addComponent<engine::Shape>();
  // The view is built with no frame in between, so a destroyed object must vanish from it at once,
  // not at some later clean-up.
  app.destroy(&doomed);

  const View v = buildView(app);
  EXPECT_TRUE(v.camera.fromScene);
  EXPECT_FLOAT_EQ(v.camera.fieldOfView, 45);
  // Directions that went through a rotation carry rounding from sine and cosine, hence a
  // tolerance.
  EXPECT_NEAR(v.camera.forward.x, 1, 1e-5);
  EXPECT_NEAR(v.camera.up.y, 1, 1e-5);
  EXPECT_FLOAT_EQ(v.camera.position.z, 3);

  ASSERT_EQ(v.shapes.size(), 1u);
  EXPECT_EQ(v.shapes[0].name, "Shown");
  EXPECT_NEAR(v.shapes[0].centre.y, 1, 1e-5);
  EXPECT_NEAR(v.shapes[0].forward.x, 1, 1e-5);  // the object's own axes, turned with it
}

// The effects' inputs: a fruit's glow while it waits on the track, the fruit and its
// value once touched (glow gone), a hit burst from its start to its end, and the boost.
TEST(AppView, EffectsAndTouchedFruitShowAsTheyStand) {
  App app(AppConfig{});
  content::install(app);
  struct Fruit {
    const char* name;
    int value;
  };
  // The fruits share one App, so each round has to end with its fruit gone; a leftover glow would
  // break the next round's count of one emitter.
  for (const Fruit& f : {Fruit{"Banana", 5}, Fruit{"Berry", 7}, Fruit{"Pine", 9}}) {
    GameObject* fruit = app.instantiate(std::string("Pickups/") + f.name, {2.66f, 1.2f, 30}, engine::Quat::identity());
    ASSERT_NE(fruit, nullptr);
    app.frame(0);
    View v = buildView(app);
    ASSERT_EQ(v.emitters.size(), 1u) << f.name << ": its glow";
    EXPECT_FALSE(v.emitters[0].burst);
    EXPECT_FLOAT_EQ(v.emitters[0].position.z, 30);
    EXPECT_TRUE(v.pickups.empty());
    // Enabling the component stands in for the runner's touch; the next frame then trades the glow
    // for the pickup with its value.
    fruit->getComponent<PickUps>()->setEnabled(true);
    app.frame(16'667);
    v = buildView(app);
    EXPECT_TRUE(v.emitters.empty()) << f.name;
    ASSERT_EQ(v.pickups.size(), 1u) << f.name;
    EXPECT_EQ(v.pickups[0].value, f.value);
    EXPECT_FLOAT_EQ(v.pickups[0].position.x, 2.66f);
    app.frame(400'000);
    app.frame(420'000);
    EXPECT_TRUE(buildView(app).pickups.empty()) << f.name << ": paid and gone";
  }

  GameObject& holder = app.createObject("Effects");
  holder.addComponent<ParticleController>().CollidePar({0, 1, 50}, "Particles_/Collide");
  app.frame(500'000);
  View v = buildView(app);
  ASSERT_EQ(v.emitters.size(), 1u);
  EXPECT_TRUE(v.emitters[0].burst);
  EXPECT_LT(v.emitters[0].age, 0.1);
  EXPECT_DOUBLE_EQ(v.emitters[0].duration, 0.6);
  // Far beyond the burst's 0.6 seconds, so it has run out and been removed by the time the view is
  // built.
  app.frame(1'900'000);
  app.frame(1'950'000);
  EXPECT_TRUE(buildView(app).emitters.empty()) << "the burst is over and removed";

  GameObject& runner = content::buildRunner(app, 2);
  // Set directly and viewed without another frame, so the boost has to be read from this field as
  // it stands.
  runner.getComponent<TPC>()->BoostActive = true;
  v = buildView(app);
  ASSERT_EQ(v.figures.size(), 1u);
  EXPECT_TRUE(v.figures[0].boosting);
}

TEST(AppView, WidgetsComeInDrawOrderWithRectanglesAndState) {
  App app(AppConfig{});
  // The later canvas has the lower sort order, so it is drawn first.
  GameObject& front = app.createObject("FrontCanvas");
  front.addComponent<engine::Canvas>().sortOrder = 5;
  GameObject& back = app.createObject("BackCanvas");
  back.addComponent<engine::Canvas>().sortOrder = 0;

  GameObject& panel = app.createObject("Panel", &front);
  panel.addComponent<engine::Panel>();
  auto& panelRect = panel.addComponent<engine::UiRect>();
  // The anchor is a fraction of the parent's rectangle from its bottom-left, y upwards, and the
  // offset moves the widget's centre from there. On the 1080 wide canvas the centre is at (540,
  // 200), so the 800 by 400 panel starts at x 540 - 400 = 140 and y 200 - 200 = 0.
  panelRect.anchor = {0.5f, 0.0f};
  panelRect.offset = {0, 200};
  panelRect.size = {800, 400};
  panel.addComponent<engine::Image>().colour = {0, 0, 1, 0.5f};

  GameObject& play = app.createObject("Play", &panel);
  auto& playRect = play.addComponent<engine::UiRect>();
  playRect.anchor = {0, 1};  // the panel's top-left corner
  playRect.size = {200, 100};
  play.addComponent<engine::Button>().interactable = false;
  // Button and text share one object and come out as one widget: its kind is Button and it carries
  // the caption.
  auto& label = play.addComponent<engine::Text>();
  label.text = "PLAY";
  label.fontSize = 60;

  GameObject& list = app.createObject("List", &panel);
  list.addComponent<engine::UiRect>().size = {300, 300};
  list.addComponent<engine::ScrollView>();
  GameObject& row = app.createObject("Row", &list);
  row.addComponent<engine::UiRect>();
  row.addComponent<engine::Slider>().setValueWithoutNotify(0.25f);

  // An object without a rectangle between a widget and its child: the child's parent
  // is the widget above it.
  GameObject& holder = app.createObject("Holder", &panel);
  GameObject& coin = app.createObject("Coin", &holder);
  coin.addComponent<engine::UiRect>();
  coin.addComponent<engine::Image>().sprite = "icon:coin";

  GameObject& gone = app.createObject("Gone", &panel);
  gone.addComponent<engine::UiRect>();
  gone.setActive(false);

  GameObject& name = app.createObject("Name", &back);
  name.addComponent<engine::UiRect>();
  auto& input = name.addComponent<engine::TextInput>();
  input.setText("Kai");
  input.focused = true;

  // The second argument is the id of the widget held down. `Play` shows as pressed although it is
  // not interactable, so the two states are independent.
  const View v = buildView(app, play.id());
  std::vector<std::string> order;
  for (const auto& w : v.widgets) order.push_back(w.name);
  // The lower canvas comes first, then parents before their children and siblings as created.
  // `Holder` has no rectangle and `Gone` is inactive, so neither appears.
  EXPECT_EQ(order, (std::vector<std::string>{"Name", "Panel", "Play", "List", "Row", "Coin"}));

  const WidgetView& p = *widgetNamed(v, "Panel");
  EXPECT_EQ(p.kind, WidgetView::Kind::Image);
  EXPECT_TRUE(p.panel);
  EXPECT_FLOAT_EQ(p.imageColour.a, 0.5f);
  EXPECT_FLOAT_EQ(p.rect.x, 140);
  EXPECT_FLOAT_EQ(p.rect.y, 0);
  EXPECT_FLOAT_EQ(p.rect.h, 400);
  // Canvases are not widgets, so 0 means no parent widget; the canvas has its own field.
  EXPECT_EQ(p.parent, 0u) << "straight under its canvas";
  EXPECT_TRUE(p.sprite.empty());

  const WidgetView& c = *widgetNamed(v, "Coin");
  EXPECT_EQ(c.sprite, "icon:coin");
  EXPECT_EQ(c.parent, panel.id());
  EXPECT_EQ(c.canvas, front.id());
  EXPECT_EQ(widgetNamed(v, "Name")->canvas, back.id());
  EXPECT_EQ(widgetNamed(v, "Row")->parent, list.id());

  const WidgetView& b = *widgetNamed(v, "Play");
  EXPECT_EQ(b.kind, WidgetView::Kind::Button);
  EXPECT_FALSE(b.interactable);
  EXPECT_TRUE(b.pressed);
  EXPECT_EQ(b.text, "PLAY");
  EXPECT_FLOAT_EQ(b.fontSize, 60);
  // The anchor (0, 1) is the panel's corner at (140, 400), and the 200 by 100 button is centred on
  // it, giving 40 and 350. It may stick out of its parent, as a plain panel does not move it.
  EXPECT_FLOAT_EQ(b.rect.x, 140 - 100);
  EXPECT_FLOAT_EQ(b.rect.y, 400 - 50);
  EXPECT_EQ(b.depth, 1);

  const WidgetView& r = *widgetNamed(v, "Row");
  EXPECT_EQ(r.kind, WidgetView::Kind::Slider);
  EXPECT_FLOAT_EQ(r.sliderValue, 0.25f);
  const WidgetView& l = *widgetNamed(v, "List");
  EXPECT_FLOAT_EQ(r.clip.x, l.rect.x);  // rows are cut to their scroll view
  EXPECT_FLOAT_EQ(r.clip.w, l.rect.w);

  const WidgetView& n = *widgetNamed(v, "Name");
  EXPECT_EQ(n.kind, WidgetView::Kind::TextInput);
  EXPECT_EQ(n.text, "Kai");
  EXPECT_TRUE(n.focused);
}

TEST(AppView, SoundsOfTheFrameAreDrainedWithTheMixerLevels) {
  App app(AppConfig{});
  GameObject& o = app.createObject("Speaker");
  auto& source = o.addComponent<engine::AudioSource>();
  source.clip = engine::makeClip("jump", 0.3);
  source.volume = 0.5f;
  source.pitch = 1.25f;
  source.play();
  // Stopping in the same frame does not cancel the start: the view reports both, and a player of
  // the sounds needs both lists.
  source.stop();
  app.audio().mixer().setFloat("MV", -10);
  app.audio().mixer().setFloat("SFXV", -80);

  const View first = buildView(app);
  ASSERT_EQ(first.soundsStarted.size(), 1u);
  EXPECT_EQ(first.soundsStarted[0].clip, "jump");
  // The source's own volume, not yet scaled by the mixer: it stays 0.5 with the effects level at
  // -80. The levels travel separately in the view.
  EXPECT_FLOAT_EQ(first.soundsStarted[0].volume, 0.5f);
  EXPECT_FLOAT_EQ(first.soundsStarted[0].pitch, 1.25f);
  EXPECT_EQ(first.soundsStarted[0].source, source.id());
  EXPECT_EQ(first.sourcesStopped, std::vector<uint64_t>{source.id()});
  EXPECT_FLOAT_EQ(first.masterDb, -10);
  EXPECT_FLOAT_EQ(first.effectsDb, -80);

  // Building a view empties the sound queues, so a second build in the same frame gets nothing.
  // Build one view per frame and share it, or sounds are lost.
  const View second = buildView(app);
  EXPECT_TRUE(second.soundsStarted.empty());
  EXPECT_TRUE(second.sourcesStopped.empty());
}

}  // namespace
}  // namespace duelrun::view
