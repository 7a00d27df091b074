// Draws the world part of a view: a sky, every shape lit by one sun and fading into
// the haze with distance, seen through the view's camera; and the floating labels.
#include "desktop/scene_renderer.h"

#include <algorithm>
#include <cmath>

namespace duelrun::desktop {

using irr::core::rect;
using irr::core::vector3df;
using irr::video::SColor;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kCell = 3.0f;       // long faces are split into cells of about this size
constexpr float kHazeStart = 45.0f, kHazeDepth = 170.0f;
// How much higher and steeper than the scene's camera the picture is taken.
constexpr float kRaise = 2.2f, kLookDown = 0.12f;
const SColor kSkyTop(255, 92, 158, 225);
const SColor kHaze(255, 200, 224, 240);

vector3df v3(const ViewVec3& v) { return {v.x, v.y, v.z}; }

float channel(float c) { return std::clamp(c, 0.0f, 1.0f) * 255.0f; }

}  // namespace

void SceneRenderer::quad(vector3df corner, vector3df a, vector3df b, vector3df n) {
  // Big faces (the floor) become a checker of cells: it shows speed and the lanes.
  const int na = std::clamp(static_cast<int>(std::ceil(a.getLength() / kCell - 0.01f)), 1, 1024);
  const int nb = std::clamp(static_cast<int>(std::ceil(b.getLength() / kCell - 0.01f)), 1, 1024);
  const bool checker = na * nb > 1 && na * nb <= 4096;
  const int sa = checker ? na : 1, sb = checker ? nb : 1;
  for (int i = 0; i < sa; ++i)
    for (int j = 0; j < sb; ++j) {
      const float shade = checker && ((i + j) % 2) ? 0.93f : 1.0f;
      const vector3df o = corner + a * (static_cast<float>(i) / sa) + b * (static_cast<float>(j) / sb);
      const vector3df da = a / static_cast<float>(sa), db = b / static_cast<float>(sb);
      const irr::u16 base = static_cast<irr::u16>(local_.size());
      local_.push_back({o, n, shade});
      local_.push_back({o + da, n, shade});
      local_.push_back({o + da + db, n, shade});
      local_.push_back({o + db, n, shade});
      for (int k : {0, 1, 2, 0, 2, 3}) indices_.push_back(static_cast<irr::u16>(base + k));
    }
}

void SceneRenderer::box(vector3df h) {
  quad({-h.X, h.Y, -h.Z}, {2 * h.X, 0, 0}, {0, 0, 2 * h.Z}, {0, 1, 0});
  quad({-h.X, -h.Y, -h.Z}, {0, 0, 2 * h.Z}, {2 * h.X, 0, 0}, {0, -1, 0});
  quad({-h.X, -h.Y, -h.Z}, {2 * h.X, 0, 0}, {0, 2 * h.Y, 0}, {0, 0, -1});
  quad({-h.X, -h.Y, h.Z}, {0, 2 * h.Y, 0}, {2 * h.X, 0, 0}, {0, 0, 1});
  quad({-h.X, -h.Y, -h.Z}, {0, 2 * h.Y, 0}, {0, 0, 2 * h.Z}, {-1, 0, 0});
  quad({h.X, -h.Y, -h.Z}, {0, 0, 2 * h.Z}, {0, 2 * h.Y, 0}, {1, 0, 0});
}

// A band of latitudes of a sphere; `stretch` lengthens the band between the
// hemispheres of a capsule (the cylinder is a band of zero latitude span).
void SceneRenderer::sphere(float r, vector3df centre, float fromLat, float toLat, float stretch) {
  const int kRings = rings_, kSegments = segments_;
  const irr::u16 base = static_cast<irr::u16>(local_.size());
  for (int i = 0; i <= kRings; ++i) {
    const float lat = fromLat + (toLat - fromLat) * static_cast<float>(i) / kRings;
    const float y = std::sin(lat), ring = std::cos(lat);
    for (int j = 0; j <= kSegments; ++j) {
      const float lon = 2 * kPi * static_cast<float>(j) / kSegments;
      const vector3df n(ring * std::cos(lon), y, ring * std::sin(lon));
      local_.push_back({centre + n * r + vector3df(0, stretch * static_cast<float>(i) / kRings, 0), n, 1.0f});
    }
  }
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kSegments; ++j) {
      const int a = i * (kSegments + 1) + j, b = a + kSegments + 1;
      for (int k : {a, b, a + 1, a + 1, b, b + 1}) indices_.push_back(static_cast<irr::u16>(base + k));
    }
}

void SceneRenderer::capsule(float r, float height) {
  const float half = std::max(0.0f, height / 2 - r);
  sphere(r, {0, -half, 0}, -kPi / 2, 0, 0);
  sphere(r, {0, -half, 0}, 0, 0, 2 * half);
  sphere(r, {0, half, 0}, 0, kPi / 2, 0);
}

void SceneRenderer::shape(const ShapeView& s) {
  local_.clear();
  indices_.clear();
  switch (s.kind) {
    case ShapeView::Kind::Box: box(v3(s.size) * 0.5f); break;
    case ShapeView::Kind::Capsule: capsule(s.size.x / 2, s.size.y); break;
    case ShapeView::Kind::Sphere: sphere(s.size.x / 2, {}, -kPi / 2, kPi / 2, 0); break;
    case ShapeView::Kind::Plane: quad({-s.size.x / 2, 0, -s.size.z / 2}, {s.size.x, 0, 0}, {0, 0, s.size.z}, {0, 1, 0}); break;
  }
  flush(s);
}

void SceneRenderer::flush(const ShapeView& s) {
  const vector3df centre = v3(s.centre), right = v3(s.right), up = v3(s.up), forward = v3(s.forward);
  auto inverseSquare = [](const vector3df& v) {
    const float l = v.getLengthSQ();
    return l > 1e-12f ? v / l : vector3df();
  };
  const vector3df nr = inverseSquare(right), nu = inverseSquare(up), nf = inverseSquare(forward);
  const vector3df sun = vector3df(0.45f, 0.85f, -0.35f).normalize();
  world_.clear();
  for (const auto& v : local_) {
    const vector3df p = centre + right * v.p.X + up * v.p.Y + forward * v.p.Z;
    vector3df n = nr * v.n.X + nu * v.n.Y + nf * v.n.Z;
    n.normalize();
    const float light = (0.58f + 0.42f * std::max(0.0f, n.dotProduct(sun))) * v.shade;
    const float haze = std::clamp((p.getDistanceFrom(eye_) - kHazeStart) / kHazeDepth, 0.0f, 0.85f);
    auto mix = [&](float c, irr::u32 h) { return channel(c * light) * (1 - haze) + static_cast<float>(h) * haze; };
    const SColor colour(static_cast<irr::u32>(channel(s.colour.a)), static_cast<irr::u32>(mix(s.colour.r, kHaze.getRed())),
                        static_cast<irr::u32>(mix(s.colour.g, kHaze.getGreen())),
                        static_cast<irr::u32>(mix(s.colour.b, kHaze.getBlue())));
    world_.emplace_back(p, n, colour, irr::core::vector2df());
  }
  irr::video::SMaterial m;
  m.Lighting = false;
  m.BackfaceCulling = false;
  m.MaterialType = s.colour.a < 0.99f ? irr::video::EMT_TRANSPARENT_VERTEX_ALPHA : irr::video::EMT_SOLID;
  driver_->setMaterial(m);
  driver_->drawIndexedTriangleList(world_.data(), static_cast<irr::u32>(world_.size()), indices_.data(),
                                   static_cast<irr::u32>(indices_.size() / 3));
}

// A dark disc on the ground (y = 0, where the track's surface is) under round things
// and runners: without it a jumping runner seems to float beside its lane.
void SceneRenderer::shadow(const ShapeView& s) {
  if (s.kind != ShapeView::Kind::Capsule && s.kind != ShapeView::Kind::Sphere) return;
  const float r = s.size.x * 0.6f * std::max(0.01f, v3(s.right).getLength());
  const float bottom = s.centre.y - v3(s.up).getLength() * (s.kind == ShapeView::Kind::Capsule ? s.size.y : s.size.x) / 2;
  disc(s.centre.x, s.centre.z, r, bottom);
}

void SceneRenderer::disc(float x, float z, float r, float above) {
  if (above < -0.05f || above > 12) return;
  // The software renderer does not blend vertex alpha, so the disc is a solid dark
  // grey that shrinks as the thing rises.
  const float fade = 1 - above / 12;
  const float radius = r * (0.5f + 0.5f * fade);
  constexpr int kSides = 20;
  world_.clear();
  indices_.clear();
  const SColor dark(255, 58, 55, 52);
  world_.emplace_back(vector3df(x, 0.03f, z), vector3df(0, 1, 0), dark, irr::core::vector2df());
  for (int i = 0; i <= kSides; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / kSides;
    world_.emplace_back(vector3df(x + radius * std::cos(a), 0.03f, z + radius * std::sin(a)), vector3df(0, 1, 0), dark,
                        irr::core::vector2df());
    if (i > 0)
      for (int k : {0, i, i + 1}) indices_.push_back(static_cast<irr::u16>(k));
  }
  irr::video::SMaterial m;
  m.Lighting = false;
  m.BackfaceCulling = false;
  m.MaterialType = irr::video::EMT_SOLID;
  driver_->setMaterial(m);
  driver_->drawIndexedTriangleList(world_.data(), static_cast<irr::u32>(world_.size()), indices_.data(),
                                   static_cast<irr::u32>(indices_.size() / 3));
}

// Each runner's graph lives as long as its object shows up in the views.
void SceneRenderer::figures(const View& view) {
  for (auto it = posed_.begin(); it != posed_.end();) {
    const bool shown = std::any_of(view.figures.begin(), view.figures.end(), [&](const FigureView& f) { return f.object == it->first; });
    it = shown ? std::next(it) : posed_.erase(it);
  }
  for (const FigureView& f : view.figures) {
    auto it = posed_.find(f.object);
    if (it == posed_.end() || it->second.character != f.character) {
      figure::Figure built(figure::character(f.character));
      it = posed_.insert_or_assign(f.object, Posed{f.character, built, figure::PoseGraph(built)}).first;
    }
    Posed& p = it->second;
    // Figures are low-poly: a dozen rounded limbs each, two runners at once.
    rings_ = 3;
    segments_ = 10;
    const std::vector<figure::Piece> pieces = p.figure.pieces(p.graph.update(f.signals, f.time));
    const vector3df at = v3(f.position), right = v3(f.right), up = v3(f.up), forward = v3(f.forward);
    auto place = [&](const figure::Vec& v) { return right * v.x + up * v.y + forward * v.z; };
    const figure::Bounds b = figure::Figure::bounds(pieces);
    disc(f.position.x, f.position.z + (b.min.z + b.max.z) / 2, 0.3f * std::clamp(b.max.x - b.min.x, 1.6f, 4.0f),
         f.position.y + b.min.y);
    for (const figure::Piece& piece : pieces) {
      ShapeView s;
      s.kind = piece.solid == figure::Solid::Box       ? ShapeView::Kind::Box
               : piece.solid == figure::Solid::Capsule ? ShapeView::Kind::Capsule
                                                       : ShapeView::Kind::Sphere;
      const vector3df c = at + place(piece.centre);
      s.centre = {c.X, c.Y, c.Z};
      const vector3df x = place(piece.axes.x), y = place(piece.axes.y), z = place(piece.axes.z);
      s.right = {x.X, x.Y, x.Z};
      s.up = {y.X, y.Y, y.Z};
      s.forward = {z.X, z.Y, z.Z};
      s.size = {piece.size.x, piece.size.y, piece.size.z};
      s.colour = {piece.colour.r, piece.colour.g, piece.colour.b, 1};
      shape(s);
    }
  }
  rings_ = 8;
  segments_ = 16;
}

// How much wider than the camera's own the view must be for every runner near enough
// to matter to stand whole inside the screen's sides, up to half as wide again.
float SceneRenderer::widening(const View& view, const irr::core::matrix4& camera, float halfWidth) {
  constexpr float kMargin = 0.9f, kHalfFigure = 1.4f, kNear = 3, kFar = 45, kMost = 1.5f;
  float most = 1;
  for (const FigureView& f : view.figures) {
    for (float up : {0.5f, 5.0f}) {
      vector3df p(f.position.x, f.position.y + up, f.position.z);
      camera.transformVect(p);
      if (p.Z < kNear || p.Z > kFar) continue;
      most = std::max(most, (std::abs(p.X) + kHalfFigure) / p.Z / (halfWidth * kMargin));
    }
  }
  return std::min(most, kMost);
}

// Camera-facing squares, one per particle, in a single batch.
void SceneRenderer::particles(const EffectFrame& effects, vector3df right, vector3df up) {
  world_.clear();
  indices_.clear();
  for (const Particle& p : effects.particles) {
    if (p.size <= 0.01f || world_.size() + 4 > 65535) continue;
    const vector3df c = v3(p.position), r = right * (p.size / 2), u = up * (p.size / 2);
    const SColor colour(static_cast<irr::u32>(channel(p.colour.a)), static_cast<irr::u32>(channel(p.colour.r)),
                        static_cast<irr::u32>(channel(p.colour.g)), static_cast<irr::u32>(channel(p.colour.b)));
    addQuad({c - r - u, c + r - u, c + r + u, c - r + u}, colour);
  }
  drawTranslucentQuads();
}

void SceneRenderer::addQuad(std::initializer_list<vector3df> corners, SColor colour) {
  const irr::u16 base = static_cast<irr::u16>(world_.size());
  for (const vector3df& corner : corners) world_.emplace_back(corner, vector3df(0, 0, -1), colour, irr::core::vector2df());
  for (int k : {0, 1, 2, 0, 2, 3}) indices_.push_back(static_cast<irr::u16>(base + k));
}

// Draws the quads gathered in world_ and indices_, blended by their vertex alpha, behind
// nothing: they leave the depth buffer as it was.
void SceneRenderer::drawTranslucentQuads() {
  if (indices_.empty()) return;
  irr::video::SMaterial m;
  m.Lighting = false;
  m.BackfaceCulling = false;
  m.ZWriteEnable = false;
  m.MaterialType = irr::video::EMT_TRANSPARENT_VERTEX_ALPHA;
  driver_->setMaterial(m);
  driver_->drawIndexedTriangleList(world_.data(), static_cast<irr::u32>(world_.size()), indices_.data(),
                                   static_cast<irr::u32>(indices_.size() / 3));
}

// While boosting: thin white streaks along the track around the camera, rushing past.
void SceneRenderer::speedLines(const View& view, const EffectFrame& effects, vector3df right, vector3df up, vector3df forward) {
  constexpr int kLines = 28;
  const int shown = static_cast<int>(static_cast<float>(kLines) * effects.boost);
  if (shown == 0) return;
  world_.clear();
  indices_.clear();
  const SColor white(static_cast<irr::u32>(200 * effects.boost), 255, 255, 255);
  for (int i = 0; i < shown; ++i) {
    const uint32_t h = static_cast<uint32_t>(i + 1) * 2654435761u;
    const float around = 2 * kPi * (static_cast<float>(i) + static_cast<float>(h >> 24) / 255.0f) / kLines;
    const float reach = 3.2f + 2.5f * static_cast<float>((h >> 16) & 0xFF) / 255.0f;
    const float length = 3 + 3 * static_cast<float>((h >> 8) & 0xFF) / 255.0f;
    const float along = std::fmod(static_cast<float>((h & 0xFF) * 0.3) - static_cast<float>(view.clock) * 70, 36.0f);
    const float ahead = 4 + (along < 0 ? along + 36 : along);
    const vector3df across = right * std::cos(around) + up * std::sin(around);
    const vector3df a = eye_ + across * reach + forward * ahead, b = a + forward * length;
    const vector3df w = across.crossProduct(forward).normalize() * 0.04f;
    addQuad({a - w, a + w, b + w, b - w}, white);
  }
  drawTranslucentQuads();
}

// The sky fades from its blue at the top of the screen to the haze at the foot. The
// software renderer blends a shaded rectangle pixel by pixel, so there it is drawn as
// bands of plain colour, each a few pixels high, finer than the colour's own steps.
void SceneRenderer::sky(const rect<irr::s32>& area) {
  if (driver_->getDriverType() != irr::video::EDT_BURNINGSVIDEO) {
    driver_->draw2DRectangle(area, kSkyTop, kSkyTop, kHaze, kHaze);
    return;
  }
  constexpr int kBand = 4;
  const int height = std::max(1, area.getHeight());
  for (int y = 0; y < height; y += kBand) {
    const float toFoot = (static_cast<float>(y) + kBand / 2.0f) / static_cast<float>(height);
    auto mix = [toFoot](irr::u32 top, irr::u32 foot) {
      return static_cast<irr::u32>(static_cast<float>(top) + (static_cast<float>(foot) - static_cast<float>(top)) * toFoot + 0.5f);
    };
    const SColor c(255, mix(kSkyTop.getRed(), kHaze.getRed()), mix(kSkyTop.getGreen(), kHaze.getGreen()),
                   mix(kSkyTop.getBlue(), kHaze.getBlue()));
    const irr::s32 top = area.UpperLeftCorner.Y + y;
    driver_->draw2DRectangle(c, rect<irr::s32>(area.UpperLeftCorner.X, top, area.LowerRightCorner.X,
                                               std::min(area.LowerRightCorner.Y, top + kBand)));
  }
}

void SceneRenderer::draw(const View& view, const CanvasLayout& layout, const EffectFrame& effects) {
  const rect<irr::s32> area(layout.left, layout.top, layout.left + layout.width, layout.top + layout.height);
  sky(area);

  const CameraView& c = view.camera;
  const float dt = std::clamp(static_cast<float>(view.clock - lastClock_), 0.0f, 0.1f);
  lastClock_ = view.clock;
  const float ease = std::min(1.0f, dt * 3);
  irr::core::matrix4 projection, camera;
  camera.buildCameraLookAtMatrixLH(v3(c.position), v3(c.position) + v3(c.forward), v3(c.up));
  // A rival close beside the own runner: the camera slides over to keep both in view.
  vector3df side = v3(c.up).crossProduct(v3(c.forward));
  side.normalize();
  float wantShift = 0;
  for (const FigureView& f : view.figures) {
    if (!f.signals.streamed) continue;
    vector3df p = v3(f.position);
    camera.transformVect(p);
    if (p.Z > -4 && p.Z < 30) wantShift = std::clamp(p.X * 0.5f, -3.0f, 3.0f);
  }
  shift_ += (wantShift - shift_) * ease;
  // Seen from the camera's own place the runner covers what comes at it in its lane:
  // with runners on the track the picture is taken from a little higher and a little
  // steeper, which puts the runner lower on the screen and the lane ahead above its head.
  vector3df forward = v3(c.forward);
  const bool runners = !view.figures.empty();
  if (runners) forward = (forward - v3(c.up) * kLookDown).normalize();
  eye_ = v3(c.position) + side * shift_ + v3(c.up) * (runners ? kRaise : 0.0f) + v3(effects.shake);
  vector3df up = v3(c.up);
  camera.buildCameraLookAtMatrixLH(eye_, eye_ + forward, up);
  const float aspect = static_cast<float>(layout.width) / static_cast<float>(std::max(1, layout.height));
  const float halfHeight = std::tan(c.fieldOfView * kPi / 360.0f);
  widen_ += (widening(view, camera, halfHeight * aspect) - widen_) * ease;
  projection.buildProjectionMatrixPerspectiveFovLH(2 * std::atan(halfHeight * widen_ * effects.widen), aspect, 0.3f, 600.0f);
  viewProjection_ = projection;
  viewProjection_ *= camera;

  const rect<irr::s32> whole = driver_->getViewPort();
  driver_->setViewPort(area);
  driver_->setTransform(irr::video::ETS_PROJECTION, projection);
  driver_->setTransform(irr::video::ETS_VIEW, camera);
  driver_->setTransform(irr::video::ETS_WORLD, irr::core::IdentityMatrix);
  // Opaque first so see-through shapes blend over what is behind them.
  for (const ShapeView& s : view.shapes)
    if (!s.figure && s.colour.a >= 0.99f) shape(s);
  for (const ShapeView& s : view.shapes)
    if (!s.figure) shadow(s);
  figures(view);
  for (const ShapeView& s : view.shapes)
    if (!s.figure && s.colour.a < 0.99f) shape(s);
  vector3df billboardUp = side.crossProduct(forward).normalize();
  particles(effects, side, billboardUp);
  speedLines(view, effects, side, billboardUp, forward);
  driver_->setViewPort(whole);
}

// A label follows its object, but stays whole inside the screen: at the nearest edge
// when the object is off to the side, at the foot when it is behind the camera.
bool SceneRenderer::project(const ViewVec3& at, const CanvasLayout& layout, float& x, float& y) const {
  float p[4] = {at.x, at.y, at.z, 1};
  viewProjection_.multiplyWith1x4Matrix(p);
  if (p[3] <= 0.1f) return false;
  x = static_cast<float>(layout.left) + (p[0] / p[3] * 0.5f + 0.5f) * static_cast<float>(layout.width);
  y = static_cast<float>(layout.top) + (0.5f - p[1] / p[3] * 0.5f) * static_cast<float>(layout.height);
  return true;
}

void SceneRenderer::drawLabels(const View& view, const CanvasLayout& layout, const TextPainter& text, const EffectFrame& effects) {
  const float size = 40 * layout.scale();
  const float left = static_cast<float>(layout.left), top = static_cast<float>(layout.top);
  const float right = left + static_cast<float>(layout.width), bottom = top + static_cast<float>(layout.height);
  const rect<irr::s32> clip(layout.left, layout.top, layout.left + layout.width, layout.top + layout.height);
  for (const ShapeView& s : view.shapes) {
    if (s.label.empty()) continue;
    const float above = v3(s.up).getLength() * s.size.y / 2 + 0.8f;
    float p[4] = {s.centre.x, s.centre.y + above, s.centre.z, 1};
    viewProjection_.multiplyWith1x4Matrix(p);
    float x, y;
    if (p[3] > 0.1f) {
      x = left + (p[0] / p[3] * 0.5f + 0.5f) * static_cast<float>(layout.width);
      y = top + (0.5f - p[1] / p[3] * 0.5f) * static_cast<float>(layout.height);
    } else {
      x = p[0] < 0 ? left : right;
      y = bottom;
    }
    const float w = text.measure(s.label, size) + size * 0.6f, h = size * 1.3f, gap = size * 0.2f;
    x = std::clamp(x, left + w / 2 + gap, std::max(left + w / 2 + gap, right - w / 2 - gap));
    y = std::clamp(y, top + h + gap, std::max(top + h + gap, bottom - gap));
    const rect<irr::s32> box(static_cast<irr::s32>(x - w / 2), static_cast<irr::s32>(y - h), static_cast<irr::s32>(x + w / 2),
                             static_cast<irr::s32>(y));
    driver_->draw2DRectangle(SColor(150, 20, 24, 32), box, &clip);
    text.draw(s.label, box, SColor(255, 255, 255, 255), size, true, &clip);
  }
  for (const FloatingText& t : effects.texts) {
    float x, y;
    if (!project(t.position, layout, x, y)) continue;
    const float tsize = 78 * layout.scale() * t.scale, w = text.measure(t.text, tsize) + tsize;
    const rect<irr::s32> box(static_cast<irr::s32>(x - w / 2), static_cast<irr::s32>(y - tsize), static_cast<irr::s32>(x + w / 2),
                             static_cast<irr::s32>(y + tsize * 0.3f));
    const irr::u32 alpha = static_cast<irr::u32>(channel(t.colour.a));
    const rect<irr::s32> shadowBox(box.UpperLeftCorner + irr::core::position2di(2, 3), box.LowerRightCorner + irr::core::position2di(2, 3));
    text.draw(t.text, shadowBox, SColor(alpha * 3 / 4, 60, 30, 0), tsize, true, &clip);
    text.draw(t.text, box, SColor(alpha, static_cast<irr::u32>(channel(t.colour.r)), static_cast<irr::u32>(channel(t.colour.g)),
                                  static_cast<irr::u32>(channel(t.colour.b))),
              tsize, true, &clip);
  }
  if (effects.flash > 0.01f) {
    const irr::u32 a = static_cast<irr::u32>(150 * effects.flash);
    driver_->draw2DRectangle(SColor(a, 255, 70, 50), clip);
  }
}

}  // namespace duelrun::desktop
