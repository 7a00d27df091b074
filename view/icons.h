// The interface's vector icons (coin, trophy, heart, star, crown, pause, gear, lock and
// the rest): each a few shapes on a unit square, turned into a coverage mask at the
// size it is drawn. Plain C++17 without a renderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duelrun::view::icons {

// A point on the icon's unit square: x right, y down, both 0..1.
struct Point {
  float x = 0, y = 0;
};

// One shape of an icon. Shapes apply in order: each paints its area, or with `cut`
// erases it from what the shapes before it painted.
struct Shape {
  enum class Kind { Disc, Polygon, Stroke };
  Kind kind = Kind::Disc;
  std::vector<Point> points;  // disc: its centre; polygon: corners (even-odd); stroke: a polyline
  float size = 0;             // disc: radius; stroke: width (round ends)
  bool cut = false;

  bool contains(Point p) const;
};

// Every icon name the interface draws, in no particular order.
const std::vector<std::string>& names();
bool known(const std::string& name);
// The shapes of `name`; none for a name that is not an icon.
std::vector<Shape> shapes(const std::string& name);

// Coverage (0..255) of `name` fitted into a `width` x `height` pixel box: the unit
// square scaled to the box's shorter side and centred, rows from the top. All zero
// for a name that is not an icon.
std::vector<uint8_t> coverage(const std::string& name, int width, int height);

}  // namespace duelrun::view::icons
