// What the front-ends draw for a visible object: a primitive with a size and colour,
// and an optional text label floating above it.
#pragma once

#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ui.h"

namespace duelrun::engine {

class Shape : public Component {
 public:
  enum class Kind { Box, Capsule, Sphere, Plane };
  Kind kind = Kind::Box;
  Vec3 size{1, 1, 1};  // box extents; capsule: x = diameter, y = height; plane: x by z
  Vec3 offset;         // from the object's position
  Colour colour;
  std::string label;   // drawn above the object when not empty
};

class Camera : public Component {
 public:
  float fieldOfView = 60;
};

}  // namespace duelrun::engine
