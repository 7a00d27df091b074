/*
 * Assembles the race scene and hands its parts to the level manager. The canvas and the manager
 * are created before the interface, because the build helpers add widgets to the one and write
 * pointers into the other. The progress bar, its markers and the finish panels start hidden, while
 * the pre-start screen is left showing. The camera's follow controller also starts disabled.
 */
#include "content/race_scene.h"

#include <string>

#include "content/characters.h"
#include "content/clips.h"
#include "content/screen_widgets.h"
#include "content/ui_builder.h"
#include "platform/engine/app.h"
#include "race/race_bar.h"
#include "race/race_camera.h"
#include "race/race_level_manager.h"
#include "race/race_texts.h"
#include "race/room_objects.h"
#include "runner/particle_controller.h"

namespace duelrun::content {

namespace {

using ui::Place;

constexpr float kRaceCameraSpeed = 10.0f;

// The level object must already carry its manager, because the last line uses that component
// without a null check. The bar's own component receives the fill image, sound and markers; the
// manager receives only the bar object.
void buildBar(engine::App& app, engine::GameObject& mc, engine::GameObject& level) {
  engine::GameObject& bar = ui::box(app, mc, "RaceBar", Place{{0.5f, 1}, {0, -300}, {900, 60}}, {0, 0, 0, 0.35f});
  bar.addComponent<engine::AudioSource>();
  auto& tug = bar.addComponent<_RaceBar_>();
  // One unit of scale is 5 pixels: the clamp at 40 fills half the bar.
  engine::GameObject& fill = ui::box(app, bar, "ColorBar", Place{{0.5f, 0.5f}, {}, {10, 50}}, _RaceBar_::kGreen);
  tug.ColorBarImage = fill.getComponent<engine::Image>();
  tug.HeartBeat = clips::heartBeat();
  // Each runner's marker in its character's colour: mine rides above the bar, theirs below,
  // each with its word beside it.
  for (size_t i = 0; i < 5; ++i) {
    // Slot i belongs to character i + 1, so character 3 uses slot 2 in MPS and OPS. The markers
    // start hidden because the five of a side share one spot.
    const CharacterLook& look = kCharacterLooks[i];
    engine::GameObject& mine = ui::icon(app, bar, std::string("Me") + look.name, "person", Place{{0.5f, 0.5f}, {0, 70}, {80, 80}},
                                        look.colour);
    ui::text(app, mine, "Label", "You", Place{{1, 0.5f}, {70, 0}, {130, 50}}, 34);
    mine.setActive(false);
    tug.MPS[i] = &mine;
    engine::GameObject& theirs = ui::icon(app, bar, std::string("Them") + look.name, "person",
                                          Place{{0.5f, 0.5f}, {0, -70}, {80, 80}}, look.colour);
    ui::text(app, theirs, "Label", "Rival", Place{{1, 0.5f}, {70, 0}, {130, 50}}, 34);
    theirs.setActive(false);
    tug.OPS[i] = &theirs;
  }
  // The level manager switches it on when the scene opens.
  bar.setActive(false);
  level.getComponent<MultiplayerGameLevelManger>()->RaceBar_ = &bar;
}

// Three hearts a side; the level tints them, each heart's picture follows.
engine::Image* heart(engine::App& app, engine::GameObject& mc, const std::string& name, Place place) {
  // The caller stores this outer box's Image, which is the one to tint. The inner icon is 78% of
  // its size, so an 80 pixel heart holds a 62.4 pixel picture.
  engine::GameObject& o = ui::box(app, mc, name, place, {1, 1, 1, 1});
  ui::box(app, o, "Icon", Place{{0.5f, 0.5f}, {}, {place.size.x * 0.78f, place.size.y * 0.78f}}, HealthHeart::kFull);
  o.addComponent<HealthHeart>().follow();
  return o.getComponent<engine::Image>();
}

// Index 0 lies nearest the screen edge on both sides. The offsets are 90, 180 and 270 from the
// left edge for Health and -90, -180 and -270 from the right edge for OtherHealth, so the rows
// mirror each other.
void buildHealthRows(engine::App& app, engine::GameObject& mc, MultiplayerGameLevelManger& m) {
  for (size_t i = 0; i < 3; ++i) {
    const float x = 90 + static_cast<float>(i) * 90;
    m.Health[i] = heart(app, mc, "Health" + std::to_string(i), Place{{0, 1}, {x, -440}, {80, 80}});
    m.OtherHealth[i] = heart(app, mc, "OtherHealth" + std::to_string(i), Place{{1, 1}, {-x, -440}, {80, 80}});
  }
}

// The three results sit inside Game_Finished_Panel, and both they and that parent start inactive,
// so showing one means activating the parent as well as the panel. BGIMG is a sibling on the
// canvas and is switched separately. The buttons are only stored here, with no click handler
// attached.
void buildFinishPanels(engine::App& app, engine::GameObject& mc, MultiplayerGameLevelManger& m) {
  engine::GameObject& bg = ui::box(app, mc, "BGIMG", Place{{0.5f, 0.5f}, {}, {1080, 1920}}, {0, 0, 0, 0.6f});
  bg.setActive(false);
  m.BGIMG = &bg;
  engine::GameObject& finished = ui::box(app, mc, "Game_Finished_Panel", Place{{0.5f, 0.5f}, {}, {1080, 1920}}, {0, 0, 0, 0});
  m.Game_Finished_Panel = &finished;

  engine::GameObject& win = ui::panel(app, finished, "WinPanel", Place{{0.5f, 0.5f}, {}, {900, 1000}});
  ui::text(app, win, "Title", RaceTexts::kWinTitle, Place{{0.5f, 1}, {0, -110}, {800, 120}}, 90);
  m.WinMsg = &ui::text(app, win, "WinMsg", "", Place{{0.5f, 0.5f}, {0, 160}, {820, 220}}, 40);
  m.WinningCoins = &ui::text(app, win, "WinningCoins", "0", Place{{0.5f, 0.5f}, {0, -60}, {500, 150}}, 110, ui::colours::kButton);
  m.Win_Get_btn = &ui::button(app, win, "Get", "Get", Place{{0.5f, 0}, {0, 130}, {420, 140}});
  win.setActive(false);
  m.WinPanel = &win;

  engine::GameObject& lose = ui::panel(app, finished, "LosePanel", Place{{0.5f, 0.5f}, {}, {900, 1000}});
  ui::text(app, lose, "Title", RaceTexts::kLose, Place{{0.5f, 1}, {0, -110}, {800, 120}}, 90);
  m.LoseMsg = &ui::text(app, lose, "LoseMsg", "", Place{{0.5f, 0.5f}, {0, 100}, {820, 260}}, 40);
  m.Lost_Ok_btn = &ui::button(app, lose, "OK", "OK", Place{{0.5f, 0}, {0, 130}, {420, 140}});
  lose.setActive(false);
  m.LosePanel = &lose;

  engine::GameObject& abandon = ui::panel(app, finished, "AbandonPanel", Place{{0.5f, 0.5f}, {}, {900, 800}});
  ui::text(app, abandon, "Title", RaceTexts::kAbandoned, Place{{0.5f, 1}, {0, -110}, {800, 120}}, 80);
  // Unlike the win and lose messages, this reason is fixed text, so the manager gets no pointer to
  // it.
  ui::text(app, abandon, "Why", "Too short a race to count", Place{{0.5f, 0.5f}, {0, 40}, {800, 120}}, 44);
  m.Abandon_return_btn = &ui::button(app, abandon, "Return", "Return", Place{{0.5f, 0}, {0, 130}, {420, 140}});
  abandon.setActive(false);
  m.AbandonPanel = &abandon;
  finished.setActive(false);
}

// Unlike the finish panels, this screen is left active, so it is up when the scene opens and stays
// until it is switched off through Pre_Start_Screen.
void buildPreStart(engine::App& app, engine::GameObject& mc, MultiplayerGameLevelManger& m) {
  engine::GameObject& screen = ui::panel(app, mc, "Pre_Start_Screen", Place{{0.5f, 0.5f}, {}, {1080, 1920}});
  engine::GameObject& tips = ui::box(app, screen, "Tips", Place{{0.5f, 0.5f}, {}, {900, 600}}, {0, 0, 0, 0});
  const char* lines[5] = {"Swipe to change lanes", "Swipe up to jump", "Swipe down to slide", "Double tap to boost",
                          "Three hits and you are out"};
  // Each tip's text is also its object name. The tips share one spot and start hidden, so
  // activating more than one would overlap them.
  for (const char* line : lines) ui::text(app, tips, line, line, Place{{0.5f, 0.5f}, {}, {900, 200}}, 64).gameObject().setActive(false);
  ui::text(app, screen, "Waiting", "Get ready", Place{{0.5f, 0.5f}, {0, 500}, {900, 160}}, 90);
  m.Pre_Start_Screen = &screen;
}

}  // namespace

void buildRaceScene(engine::App& app) {
  app.createObject("RoomObjects").addComponent<NetworkedObjects>();
  app.createObject("ParticleController").addComponent<ParticleController>();

  engine::GameObject& camera = app.createObject("Main Camera");
  camera.setTag("MainCamera");
  auto& follow = camera.addComponent<MultiplayerCamController>();
  follow.CamSpeed = kRaceCameraSpeed;
  follow.setEnabled(false);  // the own runner switches it on
  // The lens is a child, so moving the parent carries it along while its offset of 9 up and 8 back
  // and its 22 degree tilt stay fixed relative to the parent.
  engine::GameObject& lens = app.createObject("Lens", &camera);
  lens.transform().localPosition = {0, 9.0f, -8.0f};
  lens.transform().localRotation = engine::Quat::euler(22, 0, 0);
  lens.addComponent<engine::Camera>().fieldOfView = 65;

  engine::GameObject& mc = ui::canvas(app, "MC", "MC");
  engine::GameObject& level = app.createObject("MultiplayerGameLevelManger");
  level.setTag("MGLM");
  level.addComponent<engine::AudioSource>();
  // The manager has to exist before the widgets below, which are stored straight into it, and
  // before buildBar, which looks it up on the level object.
  auto& m = level.addComponent<MultiplayerGameLevelManger>();
  // These three names have to equal the keys under which addRaceTemplates registers the tabs.
  m.WinnerTabTemplate = "RaceTabs/Winner";
  m.LoserTabtemplate = "RaceTabs/Loser";
  m.AdandonTabtemplate = "RaceTabs/Abandon";
  m.CoinsSFX = clips::coins();
  m.Close = clips::close();

  m.MyScore = &ui::text(app, mc, "MyScore", "0", Place{{0.5f, 1}, {0, -120}, {600, 130}}, 96);
  m.MyUIName = &ui::text(app, mc, "MyUIName", "", Place{{0, 1}, {230, -360}, {420, 80}}, 44);
  m.OtherUIName = &ui::text(app, mc, "OtherUIName", "", Place{{1, 1}, {-230, -360}, {420, 80}}, 44);
  buildHealthRows(app, mc, m);
  engine::Slider& stamina = ui::slider(app, mc, "StaminaBar", Place{{0.5f, 0}, {0, ui::kStaminaBarY}, {600, 48}}, 0, 1);
  // No manager field is given this slider, so the tag serves as the handle for finding it.
  stamina.gameObject().setTag("MyStamina");
  stamina.setValueWithoutNotify(1);
  m.AddFriendRandomPlayer = &ui::button(app, mc, "AddFriend", "Add friend", Place{{1, 0}, {-200, 370}, {340, 110}});
  buildBar(app, mc, level);
  buildPreStart(app, mc, m);
  buildFinishPanels(app, mc, m);
}

}  // namespace duelrun::content
