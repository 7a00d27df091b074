// Builds the plain-data view of an App that the window draws: shapes in the world,
// the camera, the interface widgets in draw order and the sounds of the frame.
#include "view/app_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "content/characters.h"
#include "platform/engine/animator.h"
#include "platform/engine/particles.h"
#include "platform/engine/shape.h"
#include "platform/engine/ui.h"
#include "race/networked_runner.h"
#include "race/race_level_manager.h"
#include "runner/fruit_pickup.h"
#include "runner/runner_core.h"
#include "view/clip_synth.h"
#include "view/dressing.h"

namespace duelrun::view {

namespace {

using engine::GameObject;

ViewVec3 toView(engine::Vec3 v) { return {v.x, v.y, v.z}; }
ViewColour toView(engine::Colour c) { return {c.r, c.g, c.b, c.a}; }

// An object waiting to be destroyed is still in the App's list, and one under an inactive parent
// is hidden with it, so both are left out of the view.
bool visible(const GameObject& o) { return !o.destroyPending() && o.activeInHierarchy(); }

// Box leaves the switch by its break and shares the final return, so a value outside the enum is
// also drawn as a box.
ShapeView::Kind toView(engine::Shape::Kind k) {
  switch (k) {
    case engine::Shape::Kind::Capsule: return ShapeView::Kind::Capsule;
    case engine::Shape::Kind::Sphere: return ShapeView::Kind::Sphere;
    case engine::Shape::Kind::Plane: return ShapeView::Kind::Plane;
    case engine::Shape::Kind::Box: break;
  }
  return ShapeView::Kind::Box;
}

// Runner templates paint the runner's body in its character's colour; the copy of the
// opponent's runner carries its player's name, so the colour is what tells.
int characterOf(const GameObject& o, const engine::Shape& body) {
  // The result is the table index plus one, so a match at index 2 gives character 3. Colours are
  // compared exactly and without alpha; a body tinted even slightly falls through to the name, and
  // then to character 1.
  for (int i = 0; i < 5; ++i) {
    const engine::Colour c = content::kCharacterLooks[i].colour;
    if (c.r == body.colour.r && c.g == body.colour.g && c.b == body.colour.b) return i + 1;
  }
  for (int i = 0; i < 5; ++i)
    if (o.name() == content::kCharacterLooks[i].name) return i + 1;
  return 1;
}

// Lives the opponent has lost, as its row of hearts on this phone shows them.
int opponentHitsTaken(const engine::App& app) {
  const GameObject* holder = app.tagDeclared("MGLM") ? app.findWithTag("MGLM") : nullptr;
  const auto* level = holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
  if (!level) return 0;
  int lost = 0;
  // A lost heart is told by its darkened colour: red values of 1, 1 and 0.2 count as one life
  // lost. Empty slots are skipped.
  for (const auto& heart : level->OtherHealth)
    if (heart && heart->colour.r < 0.5f) ++lost;
  return lost;
}

// Fills in the place and pose of one runner. The signals come from one of two sources: the
// streamed state for the opponent's copy, the animator's parameters for a runner of this phone.
FigureView describeFigure(const engine::App& app, const GameObject& o, const RunnerCore& runner, const engine::Shape& body) {
  FigureView f;
  const engine::Transform& t = o.transform();
  const engine::Quat r = t.rotation();
  const engine::Vec3 s = t.lossyScale();
  f.object = o.id();
  f.character = characterOf(o, body);
  f.position = toView(t.position());
  // The axes carry the scale as their length, so an unrotated runner with x scale 2 gets a right
  // vector of length 2. They must not be taken for unit vectors.
  f.right = toView(r.rotate({s.x, 0, 0}));
  f.up = toView(r.rotate({0, s.y, 0}));
  f.forward = toView(r.rotate({0, 0, s.z}));
  f.time = app.time().time();
  f.boosting = runner.BoostActive;
  figure::Signals& in = f.signals;
  const auto* mpc = dynamic_cast<const MPC*>(&runner);
  // The opponent's copy returns before the animator is read, so its other signals keep their
  // defaults. The streamed flag set here is also what raceResult uses to tell the two runners
  // apart.
  if (mpc && !mpc->IsMine()) {
    in.streamed = true;
    in.position = {f.position.x, f.position.y, f.position.z};
    in.onGround = runner.PLayerOnGround;
    in.hitsTaken = opponentHitsTaken(app);
    return f;
  }
  const auto* animator = o.getComponent<engine::Animator>();
  if (!animator) return f;
  in.executed = animator->getBool("Executed");
  in.onGround = animator->getBool(RunnerCore::Onground);
  in.slide = animator->getBool(RunnerCore::Slide_01);
  in.stepRight = animator->getBool(RunnerCore::Right_Skit);
  in.stepLeft = animator->getBool(RunnerCore::Left_Skit);
  in.rollRight = animator->getBool(RunnerCore::Right_Roll);
  in.rollLeft = animator->getBool(RunnerCore::Left_Roll);
  in.jumpRight = animator->getBool(RunnerCore::Right_Jump);
  in.jumpLeft = animator->getBool(RunnerCore::Left_Jump);
  in.collided = animator->triggerSet(RunnerCore::Collided);
  in.afterHit = animator->getBool(MPC::AfterHit);
  in.runSpeed = animator->getFloat("RunSpeed");
  in.slideSpeed = animator->getFloat("SlideSpeed");
  // A parameter that was never set has no entry in the map, and the speed read above is then
  // replaced by a working default.
  if (animator->parameters().count("RunSpeed") == 0) in.runSpeed = 0.8f;
  if (animator->parameters().count("SlideSpeed") == 0) in.slideSpeed = 1;
  // The clip that "Collided" starts on the endless runner (content names it "Hit").
  in.hitPlaying = animator->currentClip() == "Hit";
  if (in.hitPlaying) in.hitLength = static_cast<float>(animator->currentClipLength());
  return f;
}

// Shown particle effects and touched fruit, read as they stand.
void addEffects(const engine::App& app, const GameObject& o, View& view) {
  const double now = app.time().time();
  for (const engine::ParticleSystem* effect : o.getComponents<engine::ParticleSystem>()) {
    if (!effect->enabled()) continue;
    EmitterView e;
    // A duration above 0 marks a burst, which is shown only while it plays and has an age: started
    // at 10.0 and seen at 10.25, it is 0.25 old. Other effects run on while enabled, with age 0.
    e.burst = effect->duration > 0;
    if (e.burst && !effect->isPlaying()) continue;
    e.object = o.id();
    e.position = toView(o.transform().position());
    e.colour = toView(effect->colour);
    e.size = effect->size;
    e.age = e.burst ? now - effect->startedAt() : 0;
    e.duration = effect->duration;
    e.time = now;
    view.emitters.push_back(e);
  }
  const auto* fruit = o.getComponent<PickUps>();
  if (!fruit || !fruit->enabled()) return;
  // A name without a payout adds no pickup. The effects of the object are already in the view by
  // then, so the early returns lose nothing else.
  const PickUps::Payout* pay = PickUps::payoutOf(fruit->Name);
  if (!pay) return;
  PickupView p;
  p.object = o.id();
  p.position = toView(o.transform().position());
  if (const auto* shape = o.getComponent<engine::Shape>()) p.colour = toView(shape->colour);
  p.value = pay->bonus;
  view.pickups.push_back(p);
}

// Walks the App's objects in their own order and adds the effects, figures and shapes of the
// visible ones. An object with several enabled shapes gives one entry for each.
void addShapes(const engine::App& app, View& view) {
  for (const auto& owned : app.objects()) {
    const GameObject& o = *owned;
    if (!visible(o)) continue;
    addEffects(app, o, view);
    const RunnerCore* runner = o.getComponent<RunnerCore>();
    for (const engine::Shape* shape : o.getComponents<engine::Shape>()) {
      if (!shape->enabled()) continue;
      // The runner's body is its unlabelled capsule; its other shapes stay ordinary ones. The body
      // goes into both lists, with the figure flag on its shape so that a reader can tell it is
      // also described as a figure.
      const bool body = runner && shape->kind == engine::Shape::Kind::Capsule && shape->label.empty();
      if (body) view.figures.push_back(describeFigure(app, o, *runner, *shape));
      const engine::Transform& t = o.transform();
      const engine::Quat r = t.rotation();
      const engine::Vec3 s = t.lossyScale();
      ShapeView v;
      v.object = o.id();
      v.name = o.name();
      v.tag = o.tag();
      v.kind = toView(shape->kind);
      v.centre = toView(t.transformPoint(shape->offset));
      v.right = toView(r.rotate({s.x, 0, 0}));
      v.up = toView(r.rotate({0, s.y, 0}));
      v.forward = toView(r.rotate({0, 0, s.z}));
      // Size stays unscaled because the axes already hold the scale: a size of 2 along an axis of
      // length 3 spans 6. Scaling it here would count the scale twice.
      v.size = toView(shape->size);
      v.colour = toView(shape->colour);
      v.label = shape->label;
      v.figure = body;
      view.shapes.push_back(std::move(v));
    }
  }
}

// Takes the first enabled camera in object order. The flag tells the caller whether the returned
// view is real or only the default one.
CameraView sceneCamera(const engine::App& app, bool& found) {
  found = false;
  for (const auto& owned : app.objects()) {
    if (!visible(*owned)) continue;
    const auto* camera = owned->getComponent<engine::Camera>();
    if (!camera || !camera->enabled()) continue;
    const engine::Transform& t = owned->transform();
    CameraView v;
    v.position = toView(t.position());
    // The directions are rotated but not scaled, so the object's scale does not stretch them.
    v.forward = toView(t.rotation().rotate({0, 0, 1}));
    v.up = toView(t.rotation().rotate({0, 1, 0}));
    v.fieldOfView = camera->fieldOfView;
    v.fromScene = true;
    found = true;
    return v;
  }
  return {};
}

ViewRect toView(const engine::UiRect::Rect& r) { return {r.x, r.y, r.w, r.h}; }

// Areas that do not meet give a size of zero, not a negative one: spans 0 to 100 and 150 to 200
// give x 150 and width 0.
ViewRect intersect(const ViewRect& a, const ViewRect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

template <class T>
const T* enabledComponent(const GameObject& o) {
  const T* c = o.getComponent<T>();
  return c && c->enabled() ? c : nullptr;
}

// Image and text are read first and kept whatever the kind, so a button with a picture and a
// caption carries all three. The kind then comes from the first match in the chain, controls
// before plain images, texts and panels.
WidgetView describeWidget(const GameObject& o, const engine::UiRect& rect, uint64_t pressedWidget) {
  WidgetView w;
  w.object = o.id();
  w.name = o.name();
  w.rect = toView(rect.screenRect());
  // Unlike the other components, a panel is noted even when it is disabled.
  w.panel = o.getComponent<engine::Panel>() != nullptr;
  if (const auto* image = enabledComponent<engine::Image>(o)) {
    w.hasImage = true;
    w.imageColour = toView(image->colour);
    w.fillAmount = image->fillAmount;
    w.sprite = image->sprite;
  }
  if (const auto* text = enabledComponent<engine::Text>(o)) {
    w.hasText = true;
    w.text = text->text;
    w.textColour = toView(text->colour);
    w.fontSize = text->fontSize;
  }
  if (const auto* button = enabledComponent<engine::Button>(o)) {
    w.kind = WidgetView::Kind::Button;
    w.interactable = button->interactable;
    w.pressed = pressedWidget == o.id();
  } else if (const auto* slider = enabledComponent<engine::Slider>(o)) {
    w.kind = WidgetView::Kind::Slider;
    // The value becomes a share of the range: -20 on a slider from -80 to 0 gives 60 / 80 = 0.75.
    // An empty or reversed range gives 0 and avoids dividing by zero.
    const float span = slider->maxValue - slider->minValue;
    w.sliderValue = span > 0 ? (slider->value() - slider->minValue) / span : 0;
  } else if (const auto* toggle = enabledComponent<engine::Toggle>(o)) {
    w.kind = WidgetView::Kind::Toggle;
    w.toggleOn = toggle->isOn();
  } else if (const auto* input = enabledComponent<engine::TextInput>(o)) {
    w.kind = WidgetView::Kind::TextInput;
    w.interactable = input->interactable;
    w.focused = input->focused;
    // The typed text replaces that of a Text on the same object, whose colour and font size are
    // kept.
    w.text = input->text();
    w.hasText = true;
  } else if (enabledComponent<engine::ScrollView>(o)) {
    w.kind = WidgetView::Kind::ScrollView;
  } else if (w.hasImage) {
    w.kind = WidgetView::Kind::Image;
  } else if (w.hasText) {
    w.kind = WidgetView::Kind::Text;
  } else if (w.panel) {
    w.kind = WidgetView::Kind::Panel;
  }
  return w;
}

// A scroll view's content as it stands at its position: the widgets after the view's own
// (its subtree) moved up by the part of the content below the area that is scrolled past.
void scrollContent(const engine::ScrollView& scroll, size_t at, View& view) {
  // Everything after this index is taken as the view's content, so the call must come right after
  // its subtree was added and before any sibling. Nothing is added in here, so the reference stays
  // valid.
  WidgetView& area = view.widgets[at];
  // Canvas y grows upwards, so content below the area has a smaller y. Widgets without height are
  // ignored, as they would stretch the range without showing anything.
  float lowest = area.rect.y;
  for (size_t i = at + 1; i < view.widgets.size(); ++i)
    if (view.widgets[i].rect.h > 0) lowest = std::min(lowest, view.widgets[i].rect.y);
  // A little room under the last row, so it does not end on the area's edge.
  area.scrollRange = lowest < area.rect.y ? area.rect.y - lowest + 20 : 0;
  // Position 1 is the top and 0 the end. With the area's bottom at 400 and the lowest row at 100
  // the range is 320, and position 0.25 moves the rows up by 240.
  const float moved = (1 - std::clamp(scroll.scrollPosition, 0.0f, 1.0f)) * area.scrollRange;
  for (size_t i = at + 1; i < view.widgets.size(); ++i) view.widgets[i].rect.y += moved;
}

// Adds an object's widget before those of its children, depth first. Clip and canvas are passed by
// value, so a change made for one subtree does not reach its siblings.
void addWidgets(const GameObject& o, int depth, uint64_t parent, uint64_t canvas, ViewRect clip, uint64_t pressedWidget,
                View& view) {
  if (!visible(o)) return;
  int childDepth = depth;
  uint64_t childParent = parent;
  // A canvas makes no widget of its own; it starts a new parent chain for what is below it. An
  // object with neither canvas nor rectangle is passed through, its children keeping the depth and
  // parent it was given.
  if (o.getComponent<engine::Canvas>()) {
    childParent = 0;
    canvas = o.id();
  } else if (const auto* rect = o.getComponent<engine::UiRect>()) {
    WidgetView w = describeWidget(o, *rect, pressedWidget);
    w.depth = depth;
    w.parent = parent;
    w.canvas = canvas;
    w.clip = clip;
    const bool scroll = w.kind == WidgetView::Kind::ScrollView;
    // The widget has already taken the outer clip, so the narrower one applies to the content and
    // not to the scroll view itself. Nested views narrow it further.
    if (scroll) clip = intersect(clip, w.rect);
    view.widgets.push_back(std::move(w));
    childDepth = depth + 1;
    childParent = o.id();
    if (scroll) {
      // An index is kept instead of a reference because adding the children may move the vector's
      // storage. The scroll offset needs all their rectangles, so it is applied after the loop.
      const size_t at = view.widgets.size() - 1;
      for (const GameObject* child : o.children()) addWidgets(*child, childDepth, childParent, canvas, clip, pressedWidget, view);
      scrollContent(*o.getComponent<engine::ScrollView>(), at, view);
      return;
    }
  }
  for (const GameObject* child : o.children()) addWidgets(*child, childDepth, childParent, canvas, clip, pressedWidget, view);
}

void addAllWidgets(const engine::App& app, uint64_t pressedWidget, View& view) {
  std::vector<const GameObject*> roots;
  for (const auto& owned : app.objects())
    if (!owned->parent() && visible(*owned)) roots.push_back(owned.get());
  auto order = [](const GameObject* o) {
    const auto* canvas = o->getComponent<engine::Canvas>();
    return canvas ? canvas->sortOrder : 0;
  };
  // The stable sort keeps roots of equal order as the App lists them, so overlapping ones do not
  // swap places between frames. A root without a canvas counts as order 0.
  std::stable_sort(roots.begin(), roots.end(), [&](auto* a, auto* b) { return order(a) < order(b); });
  const ViewRect whole{0, 0, engine::Canvas::kWidth, engine::Canvas::kHeight};
  for (const GameObject* root : roots) addWidgets(*root, 0, 0, 0, whole, pressedWidget, view);
}

// Reads the number at the start of the text: "120 m" gives 120. Text that starts with anything
// else, a space included, or a number too large for an int gives the fallback.
int parsedOr(const std::string& text, int fallback) {
  int v = fallback;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() ? v : fallback;
}

// Both runners as the race ended, once its Win or Lose panel shows.
RaceResultView raceResult(const engine::App& app, const View& view) {
  RaceResultView out;
  const GameObject* holder = app.tagDeclared("MGLM") ? app.findWithTag("MGLM") : nullptr;
  const auto* level = holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
  if (!level) return out;
  const bool win = level->WinPanel && level->WinPanel->activeInHierarchy();
  const bool lose = level->LosePanel && level->LosePanel->activeInHierarchy();
  if (!win && !lose) return out;
  out.shown = true;
  out.mine.name = level->MyUIName ? level->MyUIName->text : "";
  out.theirs.name = level->OtherUIName ? level->OtherUIName->text : "";
  const int shown = level->BonasScore + level->ScoreVar;  // what the score line shows while it runs
  out.mine.score = level->MyScore ? parsedOr(level->MyScore->text, shown) : shown;
  out.theirs.score = level->OtherScore;
  // This reads the figures already in the view, so addShapes has to run first.
  for (const FigureView& f : view.figures) {
    RaceResultView::Runner& r = f.signals.streamed ? out.theirs : out.mine;
    r.character = f.character;
    // The distance is the whole part of z and never below 0: 123.9 gives 123, and -3 gives 0.
    r.distance = std::max(0, static_cast<int>(f.position.z));
  }
  // The level's own reference to the player wins over the figure, and gives a distance even when
  // that runner is hidden and has no figure.
  if (level->MyPlayer) out.mine.distance = std::max(0, static_cast<int>(level->MyPlayer->transform().position().z));
  // The clamp keeps the table index between 0 and 4, also for a runner that had no figure to set
  // its character.
  for (RaceResultView::Runner* r : {&out.mine, &out.theirs})
    r->colour = toView(content::kCharacterLooks[static_cast<size_t>(std::clamp(r->character, 1, 5) - 1)].colour);
  return out;
}

}  // namespace

CameraView followCamera(const engine::App& app) {
  CameraView v;
  const GameObject* runner = app.tagDeclared("Player") ? app.findWithTag("Player") : nullptr;
  // Half the runner's sideways movement keeps all three lanes in sight while the
  // lane changes still read on screen; height ignores jumps so the horizon stays put.
  const engine::Vec3 at = runner ? runner->transform().position() : engine::Vec3{};
  // A runner at x 4, z 100 puts the camera at (2, 8.5, 87), aimed at (2, 2, 114).
  v.position = {at.x * 0.5f, 8.5f, at.z - 13.0f};
  const engine::Vec3 target{at.x * 0.5f, 2.0f, at.z + 14.0f};
  const engine::Vec3 d = target - engine::Vec3{v.position.x, v.position.y, v.position.z};
  // The offset to the target is always (0, -6.5, 27) apart from rounding, so the length is about
  // 27.8 and cannot be zero.
  const float len = d.magnitude();
  v.forward = {d.x / len, d.y / len, d.z / len};
  // Up is perpendicular to forward in the vertical plane that holds it.
  v.up = {0, v.forward.z, -v.forward.y};
  const float ul = std::sqrt(v.up.y * v.up.y + v.up.z * v.up.z);
  v.up = {0, v.up.y / ul, v.up.z / ul};
  v.fieldOfView = 60;
  return v;
}

// The order matters: the race result needs the figures, and the dressing steps get a view that
// already has its shapes, camera, widgets and result.
View buildView(engine::App& app, uint64_t pressedWidget) {
  View view;
  view.scene = app.scenes().active();
  view.music = musicForScene(view.scene);
  view.clock = app.time().unscaledTime();
  addShapes(app, view);
  bool found = false;
  view.camera = sceneCamera(app, found);
  if (!found) view.camera = followCamera(app);
  addAllWidgets(app, pressedWidget, view);
  view.result = raceResult(app, view);
  dressWorld(view);
  dressWidgets(view);
  // Draining empties the App's list, so a second view built in the same frame would miss these
  // sounds. The strings can be moved out because nothing reads the drained entries again.
  for (engine::PlayedSound& s : app.audio().drainStarted())
    view.soundsStarted.push_back({std::move(s.clip), s.volume, s.pitch, s.loop, std::move(s.group), s.source});
  view.sourcesStopped = app.audio().drainStopped();
  view.masterDb = app.audio().mixer().getFloat("MV");
  view.effectsDb = app.audio().mixer().getFloat("SFXV");
  return view;
}

}  // namespace duelrun::view
