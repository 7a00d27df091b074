// The world's scenery and the screens' decoration, laid over a built view.
#include "view/dressing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "game/scene_index.h"

namespace duelrun::view {

namespace {

// ---- the world ------------------------------------------------------------------

constexpr float kTrackHalfWidth = 4.5f;  // the floor tiles are 9 wide
constexpr float kBehind = 16, kAhead = 140;  // scenery from behind the camera into the haze

uint32_t mix(int64_t k, uint32_t salt) {
  uint64_t x = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull + salt * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<uint32_t>(x);
}

ViewColour rgb(float r, float g, float b) { return {r, g, b, 1}; }

ShapeView piece(ShapeView::Kind kind, ViewVec3 centre, ViewVec3 size, ViewColour colour, const std::string& tag = kSceneryTag) {
  ShapeView s;
  s.kind = kind;
  s.tag = tag;
  s.name = tag;
  s.centre = centre;
  s.size = size;
  s.colour = colour;
  return s;
}

ShapeView box(ViewVec3 centre, ViewVec3 size, ViewColour colour) { return piece(ShapeView::Kind::Box, centre, size, colour); }

// A piece of `on`, placed in its own axes: `at` and `size` in its local units.
ShapeView detail(const ShapeView& on, ViewVec3 at, ViewVec3 size, ViewColour colour) {
  ShapeView s = on;
  s.tag = kDetailTag;
  s.name = on.name;
  s.kind = ShapeView::Kind::Box;
  s.label.clear();
  s.figure = false;
  s.centre = {on.centre.x + on.right.x * at.x + on.up.x * at.y + on.forward.x * at.z,
              on.centre.y + on.right.y * at.x + on.up.y * at.y + on.forward.y * at.z,
              on.centre.z + on.right.z * at.x + on.up.z * at.y + on.forward.z * at.z};
  s.size = size;
  s.colour = colour;
  return s;
}

ViewColour shade(ViewColour c, float f) { return {std::min(1.0f, c.r * f), std::min(1.0f, c.g * f), std::min(1.0f, c.b * f), c.a}; }

// The obstacles' detail, each piece inside its box but for a skin of paint that stands
// no more than kDetailMargin proud of a face.
void obstacleDetail(const ShapeView& o, std::vector<ShapeView>& out) {
  const ViewVec3 s = o.size;
  const float hx = s.x / 2, hy = s.y / 2, hz = s.z / 2, skin = 0.02f;
  const ViewColour white = rgb(0.96f, 0.96f, 0.94f), dark = rgb(0.12f, 0.13f, 0.16f);
  if (o.name == "Barrier") {
    // A road barrier: dark legs, white boards striped across its face.
    for (float x : {-hx + 0.12f, hx - 0.12f}) out.push_back(detail(o, {x, -0.05f, 0}, {0.22f, s.y * 0.9f, s.z + skin}, dark));
    for (float x : {-0.6f, 0.0f, 0.6f}) out.push_back(detail(o, {x, hy * 0.35f, 0}, {0.3f, s.y * 0.42f, s.z + 2 * skin}, white));
  } else if (o.name == "Bar") {
    // A height gate: warning stripes along its lower edge, a white lamp strip above.
    for (float x = -hx + 0.2f; x < hx - 0.1f; x += 0.55f)
      out.push_back(detail(o, {x, -hy + 0.3f, 0}, {0.26f, 0.5f, s.z + 2 * skin}, rgb(0.1f, 0.1f, 0.1f)));
    out.push_back(detail(o, {0, hy - 0.25f, 0}, {s.x - 0.2f, 0.18f, s.z + 2 * skin}, white));
  } else if (o.name == "Block") {
    // A concrete block: a darker cap, a yellow warning band near the ground.
    out.push_back(detail(o, {0, hy - 0.2f, 0}, {s.x + 2 * skin, 0.4f, s.z + 2 * skin}, shade(o.colour, 0.7f)));
    out.push_back(detail(o, {0, -hy + 0.55f, 0}, {s.x + 2 * skin, 0.35f, s.z + 2 * skin}, rgb(0.95f, 0.78f, 0.1f)));
    for (float y : {-hy + 1.6f, 0.2f, hy - 1.4f})
      out.push_back(detail(o, {0, y, 0}, {s.x + 2 * skin, 0.06f, s.z + 2 * skin}, shade(o.colour, 0.82f)));
  } else if (o.name == "Wagon") {
    // A carriage: a row of windows down each side, a roof, a white band and its front.
    for (float z : {-hz * 0.6f, 0.0f, hz * 0.6f})
      out.push_back(detail(o, {0, hy * 0.35f, z}, {s.x + 2 * skin, 0.9f, s.z * 0.22f}, rgb(0.12f, 0.2f, 0.3f)));
    out.push_back(detail(o, {0, hy - 0.1f, 0}, {s.x * 0.86f, 0.2f + skin, s.z * 0.96f}, shade(o.colour, 0.6f)));
    out.push_back(detail(o, {0, -hy + 1.1f, 0}, {s.x + 2 * skin, 0.28f, s.z + 2 * skin}, white));
    out.push_back(detail(o, {0, -hy + 0.2f, 0}, {s.x + 2 * skin, 0.4f, s.z + 2 * skin}, dark));
  }
}

// The floor's markings: a kerb at each edge, dashed lane lines.
void floorDetail(const ShapeView& f, std::vector<ShapeView>& out) {
  const float hx = f.size.x / 2, hy = f.size.y / 2, hz = f.size.z / 2;
  const float top = hy + 0.01f;
  for (float x : {-hx + 0.2f, hx - 0.2f}) out.push_back(detail(f, {x, top + 0.09f, 0}, {0.4f, 0.2f, f.size.z}, rgb(0.82f, 0.8f, 0.76f)));
  for (float x : {-1.33f, 1.33f})
    for (float z = -hz + 1.5f; z < hz; z += 5) out.push_back(detail(f, {x, top, z}, {0.14f, 0.02f, 2.4f}, rgb(0.95f, 0.93f, 0.85f)));
}

const ViewColour kWalls[] = {rgb(0.93f, 0.78f, 0.62f), rgb(0.78f, 0.55f, 0.48f), rgb(0.64f, 0.72f, 0.82f),
                             rgb(0.92f, 0.88f, 0.74f), rgb(0.7f, 0.8f, 0.66f),  rgb(0.86f, 0.66f, 0.7f)};

// One cell of one side: a lamp, maybe a tree, a building behind them.
void sceneryCell(int64_t cell, float side, std::vector<ShapeView>& out) {
  const float z0 = static_cast<float>(cell) * kSceneryCell;
  const uint32_t h = mix(cell, side > 0 ? 17u : 71u);
  // The pavement beside the track, then a low wall along its outer edge.
  out.push_back(box({side * (kTrackHalfWidth + 2.5f), -0.1f, z0 + kSceneryCell / 2}, {5, 0.2f, kSceneryCell}, rgb(0.66f, 0.66f, 0.68f)));
  out.push_back(box({side * (kTrackHalfWidth + 5.1f), 0.3f, z0 + kSceneryCell / 2}, {0.3f, 0.8f, kSceneryCell}, rgb(0.55f, 0.52f, 0.5f)));
  // A street lamp at the start of every cell, its head over the pavement.
  const float lampX = side * (kTrackHalfWidth + 0.9f);
  out.push_back(box({lampX, 2.3f, z0}, {0.16f, 4.6f, 0.16f}, rgb(0.22f, 0.24f, 0.28f)));
  out.push_back(box({lampX - side * 0.35f, 4.6f, z0}, {0.8f, 0.14f, 0.14f}, rgb(0.22f, 0.24f, 0.28f)));
  out.push_back(box({lampX - side * 0.65f, 4.5f, z0}, {0.4f, 0.12f, 0.28f}, rgb(1, 0.93f, 0.66f)));
  // A tree in two of three cells.
  if (h % 3 != 0) {
    const float tx = side * (kTrackHalfWidth + 3.2f), tz = z0 + 4 + static_cast<float>(h >> 8 & 3);
    const float crown = 2.2f + static_cast<float>(h >> 12 & 3) * 0.3f;
    out.push_back(piece(ShapeView::Kind::Capsule, {tx, 1.0f, tz}, {0.4f, 2.2f, 0.4f}, rgb(0.42f, 0.29f, 0.18f)));
    const float g = 0.45f + static_cast<float>(h >> 16 & 7) * 0.03f;
    out.push_back(piece(ShapeView::Kind::Sphere, {tx, 2.1f + crown / 2, tz}, {crown, crown, crown}, rgb(0.22f, g, 0.2f)));
  }
  // A building set back from the wall, its face lit by rows of windows.
  const float width = 6 + static_cast<float>(h >> 4 & 3);
  // Low enough that the sky stays open over the street.
  const float height = 4 + static_cast<float>(h >> 20 & 7) * 0.8f;
  const float bx = side * (kTrackHalfWidth + 6 + width / 2);
  const ViewColour wall = kWalls[(h >> 24) % std::size(kWalls)];
  const float depth = kSceneryCell - 1.5f, bz = z0 + kSceneryCell / 2;
  out.push_back(box({bx, height / 2, bz}, {width, height, depth}, wall));
  out.push_back(box({bx, height + 0.15f, bz}, {width + 0.3f, 0.3f, depth + 0.3f}, shade(wall, 0.62f)));
  const float face = bx - side * (width / 2 + 0.03f);
  for (float y = 2.0f; y < height - 1; y += 2.4f)
    out.push_back(box({face, y, bz}, {0.08f, 1.1f, depth - 1.4f}, rgb(0.24f, 0.32f, 0.42f)));
  out.push_back(box({face, 0.7f, bz}, {0.1f, 1.4f, 2.2f}, shade(wall, 0.45f)));  // the door
}

void scenery(View& view, std::vector<ShapeView>& out) {
  const float eyeZ = view.camera.position.z;
  const int64_t first = static_cast<int64_t>(std::floor((eyeZ - kBehind) / kSceneryCell));
  const int64_t last = static_cast<int64_t>(std::floor((eyeZ + kAhead) / kSceneryCell));
  for (int64_t cell = first; cell <= last; ++cell)
    for (float side : {-1.0f, 1.0f}) sceneryCell(cell, side, out);
  // Grass beyond the buildings and under the track, out to the haze.
  const float span = kBehind + kAhead + 200;
  ShapeView grass = piece(ShapeView::Kind::Plane, {0, -1.2f, eyeZ - kBehind + span / 2}, {240, 1, span}, rgb(0.36f, 0.56f, 0.3f));
  out.push_back(grass);
  // Hills on the horizon: they keep their distance, as far things do.
  for (int i = 0; i < 9; ++i) {
    const uint32_t h = mix(i, 5u);
    const float w = 90 + static_cast<float>(h & 63), tall = 26 + static_cast<float>(h >> 8 & 31);
    const float x = -320 + static_cast<float>(i) * 80 + static_cast<float>(h >> 16 & 31);
    out.push_back(piece(ShapeView::Kind::Sphere, {x, -4, eyeZ + 420 + static_cast<float>(h >> 24 & 63)}, {w, w, w},
                        rgb(0.34f, 0.5f, 0.42f)));
    ShapeView& hill = out.back();
    hill.up = {0, tall / w, 0};
  }
}

bool onTrack(const View& view) {
  return std::any_of(view.shapes.begin(), view.shapes.end(), [](const ShapeView& s) { return s.tag == "Ground"; });
}

// ---- the screens ------------------------------------------------------------------

const std::map<std::string, std::string>& hubIcons() {
  static const std::map<std::string, std::string> icons = {
      {"Endless", "play"},        {"QuickMatch", "bolt"}, {"PlayWithFriend", "friends"}, {"Characters", "person"},
      {"Ranking", "podium"},      {"Profile", "info"},    {"AddFriend", "add_friend"},   {"Settings", "gear"},
      {"Share", "share"},         {"Exit", "exit"}};
  return icons;
}

WidgetView decoration(const WidgetView& over, const std::string& name, WidgetView::Kind kind, ViewRect rect) {
  WidgetView d;
  d.object = 0;
  d.name = "~" + name;
  d.kind = kind;
  d.rect = rect;
  d.clip = over.clip;
  d.depth = over.depth + 1;
  d.parent = over.object;
  d.canvas = over.canvas;
  d.interactable = false;
  return d;
}

WidgetView iconOn(const WidgetView& over, const std::string& icon, ViewRect rect, ViewColour colour) {
  WidgetView d = decoration(over, "icon", WidgetView::Kind::Image, rect);
  d.hasImage = true;
  d.sprite = "icon:" + icon;
  d.imageColour = colour;
  return d;
}

// Indices of each widget's children, by parent object.
std::map<uint64_t, std::vector<size_t>> childrenOf(const std::vector<WidgetView>& widgets) {
  std::map<uint64_t, std::vector<size_t>> out;
  for (size_t i = 0; i < widgets.size(); ++i)
    if (widgets[i].parent) out[widgets[i].parent].push_back(i);
  return out;
}

const WidgetView* parentOf(const std::vector<WidgetView>& widgets, const std::map<uint64_t, size_t>& index, const WidgetView& w) {
  const auto it = w.parent ? index.find(w.parent) : index.end();
  return it == index.end() ? nullptr : &widgets[it->second];
}

// The end of the subtree that starts at `i` (widgets come depth first).
size_t subtreeEnd(const std::vector<WidgetView>& widgets, size_t i) {
  size_t j = i + 1;
  while (j < widgets.size() && widgets[j].depth > widgets[i].depth && widgets[j].canvas == widgets[i].canvas) ++j;
  return j;
}

void drawnOver(std::vector<WidgetView>& widgets, const std::string& name) {
  // A widget drawn after its later siblings, so nothing of theirs covers it.
  for (size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].name != name || !widgets[i].parent) continue;
    size_t end = subtreeEnd(widgets, i);
    size_t last = end;
    while (last < widgets.size() && widgets[last].depth >= widgets[i].depth && widgets[last].canvas == widgets[i].canvas)
      last = widgets[last].depth == widgets[i].depth ? subtreeEnd(widgets, last) : last + 1;
    if (last == end) return;
    std::vector<WidgetView> moved(widgets.begin() + static_cast<long>(i), widgets.begin() + static_cast<long>(end));
    widgets.erase(widgets.begin() + static_cast<long>(i), widgets.begin() + static_cast<long>(end));
    const size_t at = last - moved.size();
    widgets.insert(widgets.begin() + static_cast<long>(at), moved.begin(), moved.end());
    return;
  }
}

bool isProfileValue(const std::string& name) {
  static const std::set<std::string> values = {"PPName",  "PPID", "PPPosition", "TotalCoins",   "Highscore",
                                               "PR",      "Racewon", "loses",   "TotalMatches", "Percentage"};
  return values.count(name) > 0;
}

bool displayOnlySlider(const std::string& name) { return name == "StaminaBar" || name == "WinLoss_Ratio"; }

constexpr float kRaceFriendButtonY = 1300;
constexpr uint64_t kTitleRunner = ~uint64_t{0};  // the title runner's figure (no object of the game)  // the foot of the race's friend button

constexpr ViewColour kDialog{0.1f, 0.12f, 0.19f, 1};
constexpr ViewColour kDialogText{0.96f, 0.96f, 0.98f, 1};
constexpr ViewColour kErrorText{1, 0.5f, 0.45f, 1};
constexpr ViewColour kHighlight{1, 0.86f, 0.2f, 1};

bool light(const ViewColour& c) { return c.r > 0.85f && c.g > 0.85f && c.b > 0.85f; }

WidgetView label(const WidgetView& over, const std::string& text, ViewRect rect, float size, ViewColour colour) {
  WidgetView d = decoration(over, "text", WidgetView::Kind::Text, rect);
  d.hasText = true;
  d.text = text;
  d.fontSize = size;
  d.textColour = colour;
  return d;
}

// The race told on its Win or Lose panel: a row per runner (its figure's colour, name,
// score and distance), the winner's row lit, over the panel's button.
void resultRows(const RaceResultView& result, const WidgetView& panel, bool won, std::vector<WidgetView>& out) {
  const float left = panel.rect.x + 45, width = panel.rect.w - 90;
  const float rowH = 64, gap = 8, bottom = panel.rect.y + 214;
  const ViewColour labelColour{0.72f, 0.76f, 0.84f, 1}, white{1, 1, 1, 1};
  out.push_back(label(panel, "Score", {left + width * 0.5f, bottom + 2 * (rowH + gap) - 6, width * 0.24f, 36}, 28, labelColour));
  out.push_back(label(panel, "Distance", {left + width * 0.75f, bottom + 2 * (rowH + gap) - 6, width * 0.25f, 36}, 28, labelColour));
  const RaceResultView::Runner* rows[2] = {&result.mine, &result.theirs};
  for (int k = 0; k < 2; ++k) {
    const RaceResultView::Runner& r = *rows[k];
    const float y = bottom + static_cast<float>(1 - k) * (rowH + gap);
    const bool lit = (k == 0) == won;
    WidgetView card = decoration(panel, "row", WidgetView::Kind::Image, {left, y, width, rowH});
    card.hasImage = true;
    card.imageColour = lit ? ViewColour{0.26f, 0.3f, 0.44f, 1} : ViewColour{0.16f, 0.19f, 0.28f, 1};
    out.push_back(card);
    // One character on both runners: the rival's figure darker, as on the race bar.
    const bool same = result.mine.colour.r == result.theirs.colour.r && result.mine.colour.g == result.theirs.colour.g &&
                      result.mine.colour.b == result.theirs.colour.b;
    out.push_back(iconOn(panel, "person", {left + 10, y + 8, rowH - 16, rowH - 16}, k == 1 && same ? shade(r.colour, 0.45f) : r.colour));
    if (lit) out.push_back(iconOn(panel, "crown", {left + rowH - 14, y + rowH - 34, 30, 30}, ViewColour{1, 0.82f, 0.2f, 1}));
    const std::string name = r.name.empty() ? (k == 0 ? "You" : "Rival") : r.name;
    out.push_back(label(panel, name, {left + rowH + 10, y, width * 0.5f - rowH - 10, rowH}, 38, white));
    out.push_back(label(panel, std::to_string(r.score), {left + width * 0.5f, y, width * 0.24f, rowH}, 42, ViewColour{1, 0.82f, 0.2f, 1}));
    out.push_back(label(panel, std::to_string(r.distance) + " m", {left + width * 0.75f, y, width * 0.25f, rowH}, 38, white));
  }
}

}  // namespace

std::string hubIcon(const std::string& name) {
  const auto it = hubIcons().find(name);
  return it == hubIcons().end() ? "" : it->second;
}

// The title screen's runner: a character running on a small round stage under the
// prompt, facing the player.
void titleRunner(View& view) {
  constexpr float kScale = 0.5f;
  FigureView f;
  f.object = kTitleRunner;
  f.character = 1 + static_cast<int>(std::fmod(view.clock / 6.0, 5.0));
  f.position = {0, 0, 0};
  f.right = {-kScale, 0, 0};
  f.up = {0, kScale, 0};
  f.forward = {0, 0, -kScale};
  f.time = view.clock;
  f.signals.executed = true;
  f.signals.onGround = true;
  f.signals.runSpeed = 0.8f;
  f.signals.slideSpeed = 1;
  view.figures.push_back(f);
  ShapeView stage = piece(ShapeView::Kind::Sphere, {0, -0.05f, 0}, {1.8f, 1.8f, 1.8f}, rgb(0.35f, 0.8f, 1));
  stage.up = {0, 0.06f, 0};
  view.shapes.push_back(stage);
  ShapeView rim = piece(ShapeView::Kind::Sphere, {0, -0.1f, 0}, {2.1f, 2.1f, 2.1f}, rgb(0.16f, 0.19f, 0.28f));
  rim.up = {0, 0.06f, 0};
  view.shapes.push_back(rim);
}

void dressWorld(View& view) {
  if (view.scene == kBootScene && view.shapes.empty() && view.figures.empty()) titleRunner(view);
  std::vector<ShapeView> added;
  for (const ShapeView& s : view.shapes) {
    if (s.kind != ShapeView::Kind::Box || s.figure) continue;
    if (s.tag == "OBS") obstacleDetail(s, added);
    else if (s.tag == "Ground" && s.centre.z < view.camera.position.z + kAhead) floorDetail(s, added);
  }
  if (onTrack(view)) scenery(view, added);
  view.shapes.insert(view.shapes.end(), added.begin(), added.end());
}

void dressWidgets(View& view) {
  std::vector<WidgetView>& ws = view.widgets;
  drawnOver(ws, "Versus");
  const auto children = childrenOf(ws);
  std::map<uint64_t, size_t> index;
  for (size_t i = 0; i < ws.size(); ++i)
    if (ws[i].object) index[ws[i].object] = i;
  std::vector<std::pair<size_t, WidgetView>> inserts;  // each after the subtree of its widget
  std::vector<std::pair<size_t, WidgetView>> behind;   // each just before its widget
  // The race's friend button stands under the rival's lives, clear of the track and the
  // runners; it is pressed where it is drawn.
  const bool race = std::any_of(ws.begin(), ws.end(), [](const WidgetView& w) { return w.name == "RaceBar" || w.name == "OtherHealth0"; });
  for (size_t i = 0; race && i < ws.size(); ++i)
    if (ws[i].kind == WidgetView::Kind::Button && ws[i].name == "AddFriend" && !ws[i].parent) {
      const float dy = kRaceFriendButtonY - ws[i].rect.y;
      for (size_t j = i; j < subtreeEnd(ws, i); ++j) ws[j].rect.y += dy;
    }
  for (size_t i = 0; i < ws.size(); ++i) {
    WidgetView& w = ws[i];
    const WidgetView* parent = parentOf(ws, index, w);
    const std::string parentName = parent ? parent->name : "";
    // The hub's buttons: an icon at the left, the caption beside it.
    const std::string icon = !w.parent && w.canvas ? hubIcon(w.name) : "";
    if (w.kind == WidgetView::Kind::Button && !icon.empty() && w.sprite.empty()) {
      const bool narrow = w.rect.w < 400;
      const float side = w.rect.h * (narrow ? 0.5f : 0.56f), pad = w.rect.h * (narrow ? 0.12f : 0.24f);
      const ViewRect at{w.rect.x + pad, w.rect.y + (w.rect.h - side) / 2, side, side};
      ViewColour ink{0.1f, 0.08f, 0.05f, 1};
      if (auto it = children.find(w.object); it != children.end())
        for (size_t c : it->second)
          if (ws[c].kind == WidgetView::Kind::Text) {
            ink = ws[c].textColour;
            ws[c].rect.x = at.x + side;
            ws[c].rect.w = w.rect.x + w.rect.w - pad / 2 - ws[c].rect.x;
            // The caption on one line in what is left (a letter is about 0.56 of its size).
            const float fits = ws[c].rect.w / (0.56f * static_cast<float>(std::max<size_t>(1, ws[c].text.size())));
            ws[c].fontSize = std::min(ws[c].fontSize, std::max(28.0f, fits));
          }
      inserts.emplace_back(i, iconOn(w, icon, at, ink));
    }
    // Captions that would spill out of their button are set smaller to fit inside it.
    if (w.kind == WidgetView::Kind::Text && parent && parent->kind == WidgetView::Kind::Button && icon.empty() &&
        hubIcon(parent->name).empty() && !w.text.empty()) {
      const float room = std::max(0.0f, std::min(w.rect.w, parent->rect.w) - 28);
      const float fits = room / (0.58f * static_cast<float>(w.text.size()));
      w.fontSize = std::min(w.fontSize, std::max(24.0f, fits));
    }
    // A friend's online state is a round dot in its colour.
    if (w.name == "Indicator" && parentName == "FriendBlock" && w.hasImage && w.sprite.empty()) w.sprite = "icon:dot";
    // The count of requests sits on a round red badge.
    if (w.name == "Number_of_Request" && w.kind == WidgetView::Kind::Text) {
      const float side = std::min(w.rect.w, w.rect.h) * 0.9f;
      behind.emplace_back(i, iconOn(w, "dot", {w.rect.x + (w.rect.w - side) / 2, w.rect.y + (w.rect.h - side) / 2, side, side},
                                    ViewColour{0.9f, 0.16f, 0.2f, 1}));
      w.textColour = {1, 1, 1, 1};
      w.fontSize = std::max(w.fontSize, 44.0f);
    }
    // The character already chosen: its Select button reads "Selected" with a check.
    if (w.kind == WidgetView::Kind::Button && w.name == "Select" && !w.interactable && parent) {
      bool lockedOut = false;  // not bought yet: the Unlock beside it can be pressed
      for (const WidgetView& o : ws)
        if (o.parent == w.parent && o.name == "Unlock" && o.interactable) lockedOut = true;
      if (!lockedOut) {
        w.selected = true;
        w.imageColour = {0.3f, 0.78f, 0.42f, 1};
        if (auto it = children.find(w.object); it != children.end())
          for (size_t c : it->second)
            if (ws[c].kind == WidgetView::Kind::Text) {
              ws[c].text = "Selected";
              ws[c].rect.x += w.rect.h * 0.3f;
              ws[c].rect.w -= w.rect.h * 0.3f;
            }
        const float side = w.rect.h * 0.45f;
        inserts.emplace_back(i, iconOn(w, "check", {w.rect.x + w.rect.h * 0.25f, w.rect.y + (w.rect.h - side) / 2, side, side},
                                       ViewColour{1, 1, 1, 1}));
      }
    }
    // The open tab of a pair (the one that cannot be pressed) is the selected one.
    if (w.kind == WidgetView::Kind::Button && !w.interactable && (w.name == "FriendsTab" || w.name == "RequestsTab"))
      w.selected = true;
    // Values the profile has not got yet read as a dash; the game's text stays empty.
    if (w.kind == WidgetView::Kind::Text && w.text.empty() && isProfileValue(w.name)) w.text = "\xE2\x80\x94";
    // Bars that only show a value are bars, not sliders with a handle.
    if (w.kind == WidgetView::Kind::Slider && displayOnlySlider(w.name)) {
      w.kind = WidgetView::Kind::Image;
      w.fillAmount = std::clamp(w.sliderValue, 0.0f, 1.0f);
      w.bar = true;
      if (!w.hasImage) w.imageColour = w.name == "StaminaBar" ? ViewColour{0.3f, 0.85f, 0.4f, 1} : ViewColour{0.98f, 0.72f, 0.16f, 1};
      w.hasImage = true;
    }
    // A race's result panel compares the two runners.
    if (view.result.shown && w.panel && (w.name == "WinPanel" || w.name == "LosePanel")) {
      std::vector<WidgetView> rows;
      resultRows(view.result, w, w.name == "WinPanel", rows);
      for (WidgetView& r : rows) inserts.emplace_back(i, std::move(r));
    }
    // The coins of a payout carry the coin, and a word for what they are.
    if (w.name == "WinningCoins" && w.kind == WidgetView::Kind::Text) {
      // Just left of the centred number (a figure is about 0.56 of its size wide).
      const float side = std::min(w.rect.h * 0.7f, w.fontSize);
      const float half = std::min(w.rect.w / 2, static_cast<float>(std::max<size_t>(1, w.text.size())) * w.fontSize * 0.28f);
      const float x = std::max(w.rect.x, w.rect.x + w.rect.w / 2 - half - side * 1.15f);
      inserts.emplace_back(i, iconOn(w, "coin", {x, w.rect.y + (w.rect.h - side) / 2, side, side}, ViewColour{1, 0.82f, 0.2f, 1}));
      if (view.result.shown)
        inserts.emplace_back(i, label(w, "coins", {w.rect.x + w.rect.w / 2 + half + 6, w.rect.y + w.rect.h * 0.3f, 150, w.rect.h * 0.4f}, 40,
                                      ViewColour{0.72f, 0.76f, 0.84f, 1}));
    }
    // The race bar's markers: when both runners wear one colour, the rival's is darker.
    if (parentName == "RaceBar" && w.name.rfind("Them", 0) == 0 && w.sprite == "icon:person") {
      const bool shared = std::any_of(ws.begin(), ws.end(), [&](const WidgetView& o) {
        return o.name.rfind("Me", 0) == 0 && o.parent == w.parent && o.imageColour.r == w.imageColour.r &&
               o.imageColour.g == w.imageColour.g && o.imageColour.b == w.imageColour.b;
      });
      if (shared) w.imageColour = shade(w.imageColour, 0.45f);
    }
    // The name dialog in the game's dark style, its error inside it.
    if (w.name == "Frame" && parentName == "InputNamePanel" && w.hasImage && light(w.imageColour)) {
      w.imageColour = kDialog;
      if (auto it = children.find(w.object); it != children.end())
        for (size_t c : it->second)
          if (ws[c].kind == WidgetView::Kind::Text && ws[c].textColour.r < 0.2f) ws[c].textColour = kDialogText;
    }
    if (w.name == "Errortxt" && parentName == "ErrorPanel") {
      w.textColour = kErrorText;
      if (parent) {
        // Beside the Retry button, not under it.
        w.rect.x = parent->rect.x + 10;
        w.rect.w = std::max(0.0f, parent->rect.w * 0.58f - 20);
        w.fontSize = std::min(w.fontSize, 34.0f);
      }
    }
    // The title: the name with a drop shadow, the prompt pulsing in size.
    if (view.scene == kBootScene && !w.parent && w.kind == WidgetView::Kind::Text && w.name == "Logo") {
      WidgetView shadow = label(w, w.text, {w.rect.x + 10, w.rect.y - 10, w.rect.w, w.rect.h}, w.fontSize, {0.12f, 0.1f, 0.25f, 0.55f});
      behind.emplace_back(i, std::move(shadow));
    }
    if (view.scene == kBootScene && w.name == "TTS" && w.hasText)
      w.fontSize *= 1 + 0.08f * static_cast<float>(0.5 + 0.5 * std::cos(view.clock * 2 * 3.14159265 * 0.8));
    // The tutorial's frame in a colour that stands out from every screen.
    if (parentName.rfind("TutorialMark", 0) == 0 && w.hasImage) w.imageColour = kHighlight;
  }
  // Each goes in at its place, from the back so that earlier indices stay right.
  // Those at one place go in last first, so they stand in the order they were made.
  struct Placed {
    size_t at, made;
    WidgetView widget;
  };
  std::vector<Placed> placed;
  for (auto& [i, d] : inserts) placed.push_back({subtreeEnd(ws, i), placed.size(), std::move(d)});
  for (auto& [i, d] : behind) placed.push_back({i, placed.size(), std::move(d)});
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.at != b.at ? a.at > b.at : a.made > b.made; });
  for (Placed& p : placed) ws.insert(ws.begin() + static_cast<long>(p.at), std::move(p.widget));
}

}  // namespace duelrun::view
