// The interface's vector icons as discs, polygons and strokes on a unit square, and
// their coverage at a pixel size, four by four samples a pixel.
#include "view/icons.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace duelrun::view::icons {

namespace {

constexpr float kPi = 3.14159265f;

// `size` means a radius here but a full line width in stroke(), which contains() halves; a polygon
// leaves it at 0. With `cut` set, the shape erases what earlier shapes in the list have filled
// instead of filling.
Shape disc(float x, float y, float r, bool cut = false) { return {Shape::Kind::Disc, {{x, y}}, r, cut}; }
Shape polygon(std::vector<Point> p, bool cut = false) { return {Shape::Kind::Polygon, std::move(p), 0, cut}; }
Shape stroke(std::vector<Point> p, float width, bool cut = false) { return {Shape::Kind::Stroke, std::move(p), width, cut}; }
Shape box(float x0, float y0, float x1, float y1, bool cut = false) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, cut);
}

// A star of `points` tips around (cx, cy), the first tip straight up.
Shape star(float cx, float cy, float outer, float inner, int points = 5, bool cut = false) {
  std::vector<Point> p;
  for (int i = 0; i < 2 * points; ++i) {
    // Tips and notches alternate at even steps of pi / points, 36 degrees for five tips. Starting
    // at -pi/2 points the first tip up because y grows downwards.
    const float a = -kPi / 2 + kPi * static_cast<float>(i) / static_cast<float>(points);
    const float r = i % 2 ? inner : outer;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return polygon(std::move(p), cut);
}

// An arc of a circle as a polyline, angles in radians, y down (0 is to the right).
std::vector<Point> arc(float cx, float cy, float r, float from, float to, int steps = 12) {
  // Both ends are included, so 12 steps give 13 points. `steps` must be above zero, or the
  // division yields NaN points.
  std::vector<Point> p;
  for (int i = 0; i <= steps; ++i) {
    const float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(steps);
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// The shapes scaled by `f` about (cx, cy) and moved by (dx, dy).
std::vector<Shape> scaled(std::vector<Shape> shapes, float f, float cx, float cy, float dx = 0, float dy = 0) {
  // Scaling `size` along with the points keeps radii and line widths in proportion. The move comes
  // after the scaling, so dx and dy are in final units. Scaling person() about y = 1 keeps its
  // foot on the lower edge of the square.
  for (Shape& s : shapes) {
    for (Point& p : s.points) p = {cx + (p.x - cx) * f + dx, cy + (p.y - cy) * f + dy};
    s.size *= f;
  }
  return shapes;
}
std::vector<Shape> cutOut(std::vector<Shape> shapes) {
  // Flips rather than sets the flag, so a hole inside the given shapes turns into a filled part.
  // Put after the same shapes at full size, a shrunken copy leaves an outline, as in
  // "heart_empty".
  for (Shape& s : shapes) s.cut = !s.cut;
  return shapes;
}
std::vector<Shape> join(std::vector<Shape> a, const std::vector<Shape>& b) {
  // Order matters: the shapes of `b` come after those of `a`, so they win wherever the two
  // overlap.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Shape> heart() {
  return {disc(0.3f, 0.36f, 0.22f), disc(0.7f, 0.36f, 0.22f), polygon({{0.1f, 0.45f}, {0.5f, 0.2f}, {0.9f, 0.45f}, {0.5f, 0.9f}})};
}
std::vector<Shape> crown() {
  return {polygon({{0.1f, 0.78f}, {0.08f, 0.32f}, {0.3f, 0.52f}, {0.5f, 0.2f}, {0.7f, 0.52f}, {0.92f, 0.32f}, {0.9f, 0.78f}}),
          disc(0.08f, 0.28f, 0.07f), disc(0.5f, 0.16f, 0.07f), disc(0.92f, 0.28f, 0.07f), box(0.1f, 0.82f, 0.9f, 0.9f)};
}
std::vector<Shape> person() {
  // The second disc reaches down to y = 1.38; coverage() skips samples beyond the unit square,
  // which cuts it off flat at 1.
  return {disc(0.5f, 0.3f, 0.19f), disc(0.5f, 0.98f, 0.4f)};  // the shoulders end at the square's foot
}
std::vector<Shape> chevron(bool left) {
  const float a = left ? 0.62f : 0.38f, b = left ? 0.3f : 0.7f;
  return {stroke({{a, 0.18f}, {b, 0.5f}, {a, 0.82f}}, 0.16f)};
}
std::vector<Shape> arrow(bool left) {
  const float tip = left ? 0.16f : 0.84f, back = left ? 0.5f : 0.5f, end = left ? 0.86f : 0.14f;
  return {stroke({{back, 0.2f}, {tip, 0.5f}, {back, 0.8f}}, 0.14f), stroke({{tip, 0.5f}, {end, 0.5f}}, 0.14f)};
}
std::vector<Shape> cross(float width) {
  return {stroke({{0.22f, 0.22f}, {0.78f, 0.78f}}, width), stroke({{0.78f, 0.22f}, {0.22f, 0.78f}}, width)};
}

using Maker = std::function<std::vector<Shape>()>;

// Built on the first call and kept for the life of the program, so iterators and references into
// it stay valid. It holds makers, not shapes: an icon's list is built anew at each request. The
// map's order is also the order of names().
const std::map<std::string, Maker>& table() {
  static const std::map<std::string, Maker> makers = {
      {"coin",
       [] {
         // Works from the outside in: a full disc, a cut that leaves a rim 0.09 wide, a smaller
         // disc inside a gap of 0.06, and a slot cut through that disc.
         return std::vector<Shape>{disc(0.5f, 0.5f, 0.46f), disc(0.5f, 0.5f, 0.37f, true), disc(0.5f, 0.5f, 0.31f),
                                   box(0.45f, 0.3f, 0.55f, 0.7f, true)};
       }},
      {"trophy",
       [] {
         return std::vector<Shape>{
             polygon({{0.24f, 0.1f}, {0.76f, 0.1f}, {0.72f, 0.4f}, {0.6f, 0.55f}, {0.4f, 0.55f}, {0.28f, 0.4f}}),
             stroke(arc(0.26f, 0.28f, 0.13f, kPi * 0.5f, kPi * 1.5f), 0.07f),
             stroke(arc(0.74f, 0.28f, 0.13f, -kPi * 0.5f, kPi * 0.5f), 0.07f),
             box(0.45f, 0.54f, 0.55f, 0.74f),
             box(0.3f, 0.72f, 0.7f, 0.82f),
             box(0.22f, 0.82f, 0.78f, 0.92f)};
       }},
      {"heart", heart},
      {"heart_empty", [] { return join(heart(), cutOut(scaled(heart(), 0.62f, 0.5f, 0.5f, 0, 0.02f))); }},
      {"star", [] { return std::vector<Shape>{star(0.5f, 0.54f, 0.48f, 0.2f)}; }},
      {"star_empty",
       [] { return std::vector<Shape>{star(0.5f, 0.54f, 0.48f, 0.2f), star(0.5f, 0.54f, 0.3f, 0.12f, 5, true)}; }},
      {"crown", crown},
      {"king",
       [] {
         // Shrinking about y = 0.9 keeps the crown's base in place and lowers its top ball to
         // about y = 0.27, which makes room for the cross; the upright runs to 0.3, so the two
         // join.
         return join(scaled(crown(), 0.78f, 0.5f, 0.9f),
                     {stroke({{0.5f, 0.04f}, {0.5f, 0.3f}}, 0.08f), stroke({{0.39f, 0.14f}, {0.61f, 0.14f}}, 0.08f)});
       }},
      {"pause", [] { return std::vector<Shape>{box(0.22f, 0.16f, 0.42f, 0.84f), box(0.58f, 0.16f, 0.78f, 0.84f)}; }},
      {"gear",
       [] {
         std::vector<Shape> s{disc(0.5f, 0.5f, 0.33f)};
         for (int i = 0; i < 8; ++i) {
           const float a = kPi * static_cast<float>(i) / 4, c = std::cos(a), n = std::sin(a);
           // Turns a tooth's own coordinates, outwards from the centre and sideways, into the unit
           // square. At i = 2 the angle is 90 degrees, so at(0.47, 0.065) lands at (0.435, 0.97).
           auto at = [&](float along, float across) { return Point{0.5f + c * along - n * across, 0.5f + n * along + c * across}; };
           // The tooth starts at 0.2, well inside the disc of radius 0.33, so no gap shows at its
           // root.
           s.push_back(polygon({at(0.2f, -0.08f), at(0.47f, -0.065f), at(0.47f, 0.065f), at(0.2f, 0.08f)}));
         }
         // Cut last, so that nothing added before it can fill the hole again.
         s.push_back(disc(0.5f, 0.5f, 0.14f, true));
         return s;
       }},
      {"lock",
       [] {
         // With y down, the angles from pi to 2 pi trace the upper half of the circle. The arc
         // ends at x = 0.3 and 0.7, where the two legs take over and run into the body.
         return std::vector<Shape>{stroke(arc(0.5f, 0.36f, 0.2f, kPi, 2 * kPi), 0.1f),
                                   stroke({{0.3f, 0.36f}, {0.3f, 0.5f}}, 0.1f),
                                   stroke({{0.7f, 0.36f}, {0.7f, 0.5f}}, 0.1f),
                                   box(0.18f, 0.46f, 0.82f, 0.92f),
                                   disc(0.5f, 0.64f, 0.07f, true),
                                   box(0.47f, 0.64f, 0.53f, 0.8f, true)};
       }},
      {"person", person},
      {"friends",
       [] {
         // The friend behind, a gap around the one in front, then the one in front.
         return join(join(scaled(person(), 0.72f, 0.5f, 1, -0.18f, 0), cutOut(scaled(person(), 0.9f, 0.5f, 1, 0.12f, 0))),
                     scaled(person(), 0.78f, 0.5f, 1, 0.12f, 0));
       }},
      {"play", [] { return std::vector<Shape>{polygon({{0.26f, 0.14f}, {0.86f, 0.5f}, {0.26f, 0.86f}})}; }},
      {"close", [] { return join({disc(0.5f, 0.5f, 0.47f)}, cutOut(scaled(cross(0.12f), 0.8f, 0.5f, 0.5f))); }},
      {"back", [] { return chevron(true); }},
      {"arrow_left", [] { return arrow(true); }},
      {"arrow_right", [] { return arrow(false); }},
      {"search",
       [] {
         // The handle follows the cut but stays out of the hole: it starts about 0.31 from the
         // lens's centre, and its round end reaches back 0.07, to 0.24, against a hole radius of
         // 0.2.
         return std::vector<Shape>{disc(0.42f, 0.42f, 0.3f), disc(0.42f, 0.42f, 0.2f, true),
                                   stroke({{0.64f, 0.64f}, {0.86f, 0.86f}}, 0.14f)};
       }},
      {"check", [] { return std::vector<Shape>{stroke({{0.16f, 0.52f}, {0.4f, 0.76f}, {0.86f, 0.26f}}, 0.15f)}; }},
      {"cross", [] { return cross(0.15f); }},
      {"info",
       [] {
         return std::vector<Shape>{disc(0.5f, 0.5f, 0.47f), disc(0.5f, 0.28f, 0.075f, true), box(0.43f, 0.42f, 0.57f, 0.78f, true)};
       }},
      {"dot", [] { return std::vector<Shape>{disc(0.5f, 0.5f, 0.5f)}; }},
      {"bolt", [] { return std::vector<Shape>{polygon({{0.58f, 0.04f}, {0.2f, 0.56f}, {0.46f, 0.56f}, {0.38f, 0.96f}, {0.8f, 0.42f}, {0.54f, 0.42f}})}; }},
      {"podium",
       [] { return std::vector<Shape>{box(0.36f, 0.3f, 0.64f, 0.9f), box(0.06f, 0.5f, 0.34f, 0.9f), box(0.66f, 0.62f, 0.94f, 0.9f), star(0.5f, 0.14f, 0.13f, 0.055f)}; }},
      {"share",
       [] {
         return std::vector<Shape>{disc(0.76f, 0.2f, 0.14f), disc(0.24f, 0.5f, 0.14f), disc(0.76f, 0.8f, 0.14f),
                                   stroke({{0.76f, 0.2f}, {0.24f, 0.5f}, {0.76f, 0.8f}}, 0.08f)};
       }},
      {"exit",
       [] {
         // The cut leaves a door frame 0.1 thick. The arrow has to follow it, since its tail
         // begins inside the opening and would be erased there.
         return std::vector<Shape>{box(0.1f, 0.08f, 0.5f, 0.92f), box(0.2f, 0.18f, 0.4f, 0.82f, true),
                                   stroke({{0.42f, 0.5f}, {0.84f, 0.5f}}, 0.12f),
                                   polygon({{0.7f, 0.3f}, {0.96f, 0.5f}, {0.7f, 0.7f}})};
       }},
      {"add_friend",
       [] {
         // The figure is shrunk and moved left until its head ends at about x = 0.56, just short
         // of the plus sign's arm at 0.57.
         return join(scaled(person(), 0.82f, 0.4f, 1, -0.08f, 0),
                     {box(0.7f, 0.2f, 0.8f, 0.56f), box(0.57f, 0.33f, 0.93f, 0.43f)});
       }},
  };
  return makers;
}

float segmentDistance(Point p, Point a, Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
  // `t` is the nearest point's place along the segment, held to its ends, which gives strokes
  // round caps and joints. A segment of no length would divide by zero, so it counts as the point
  // `a`.
  const float t = l > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l, 0.0f, 1.0f) : 0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

}  // namespace

bool Shape::contains(Point p) const {
  switch (kind) {
    case Kind::Disc: return !points.empty() && std::hypot(p.x - points[0].x, p.y - points[0].y) <= size;
    case Kind::Stroke:
      // Written as i + 1 < size because size() - 1 would wrap round on an empty list. A stroke of
      // a single point has no segment and contains nothing.
      for (size_t i = 0; i + 1 < points.size(); ++i)
        if (segmentDistance(p, points[i], points[i + 1]) <= size / 2) return true;
      return false;
    case Kind::Polygon: {
      bool in = false;
      // Even-odd rule: each edge crossed by a ray going right from `p` flips the answer, so the
      // winding direction does not matter. `j` trails `i` by one, starting at the last point to
      // close the outline.
      for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point a = points[i], b = points[j];
        // The first test passes just when the ends lie on different sides of p.y, so a horizontal
        // edge is skipped and the division never meets zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
      }
      return in;
    }
  }
  return false;
}

const std::vector<std::string>& names() {
  // Filled once from the table, so the names come sorted and the returned reference stays valid.
  static const std::vector<std::string> all = [] {
    std::vector<std::string> n;
    for (const auto& [name, make] : table()) n.push_back(name);
    return n;
  }();
  return all;
}

bool known(const std::string& name) { return table().count(name) > 0; }

std::vector<Shape> shapes(const std::string& name) {
  const auto it = table().find(name);
  // An unknown name gives an empty list, which coverage() turns into a blank picture.
  return it == table().end() ? std::vector<Shape>{} : it->second();
}

std::vector<uint8_t> coverage(const std::string& name, int width, int height) {
  // Negative sizes become 0 before the cast to size_t, which would otherwise make them enormous.
  width = std::max(width, 0);
  height = std::max(height, 0);
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const std::vector<Shape> parts = shapes(name);
  if (parts.empty() || width == 0 || height == 0) return out;
  // The icon fills the largest centred square and is not stretched. At 30 x 20 the side is 20 and
  // `left` is 5, so five columns on either side stay 0.
  const float side = static_cast<float>(std::min(width, height));
  const float left = (static_cast<float>(width) - side) / 2, top = (static_cast<float>(height) - side) / 2;
  constexpr int kSamples = 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          // The half step puts samples at the middle of their quarter cells: 0.125, 0.375, 0.625
          // and 0.875 of a pixel.
          const Point p{(static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / kSamples - left) / side,
                        (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / kSamples - top) / side};
          if (p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) continue;
          bool in = false;
          // No early exit: the last shape that contains the sample decides. In "coin", a sample
          // 0.34 from the centre is filled by the first disc, cleared by the cut and missed by the
          // inner disc, so it ends up empty.
          for (const Shape& s : parts)
            if (s.contains(p)) in = !s.cut;
          hits += in;
        }
      // One byte a pixel, rows from the top. Hits run from 0 to 16: 8 give 127 and 16 give the
      // full 255.
      out[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(hits * 255 / (kSamples * kSamples));
    }
  return out;
}

}  // namespace duelrun::view::icons
