// The five runners as jointed low-poly figures: each character's build, palette and
// accessory, a pose as a set of joint angles, and the solid pieces a pose puts in the
// runner's own frame (x right, y up, z the running direction, feet at y = 0). Plain
// C++17 without a renderer: the window draws the pieces, tests measure them.
#pragma once

#include <array>
#include <vector>

namespace duelrun::figure {

struct Vec {
  float x = 0, y = 0, z = 0;
};

struct Rgb {
  float r = 1, g = 1, b = 1;
};

// A rotation as its three columns: where the local x, y and z axes point.
struct Frame {
  Vec x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

enum class Accessory { Cap, Ponytail, Backpack, Headphones, Headband };

// What sets one character apart: proportions, colours and one accessory.
struct Build {
  const char* name;
  float upperLeg, lowerLeg;  // lengths
  float torso;               // hips to shoulders
  float headRadius;
  float shoulderHalfWidth, hipHalfWidth;
  float torsoDepth;
  float armRadius, legRadius;
  Rgb skin, hair, top, bottom, shoes, accent;
  Accessory accessory;
};

// Character number 1..5; anything else is the first.
const Build& character(int number);

// Joint angles in radians. Swings are positive forwards; bends positive for the natural
// direction (knees back, elbows forward); lean positive to the runner's right; pitch
// positive forwards.
struct Pose {
  float bodyPitch = 0;     // the whole body about its hips (a fall backwards is negative)
  float bodyLean = 0;      // the whole body sideways
  float torsoPitch = 0;    // upper body over the hips
  float torsoTwist = 0;
  float headPitch = 0;
  float shoulder[2] = {0, 0};  // left, right
  float armOut[2] = {0.08f, 0.08f};
  float elbow[2] = {0.15f, 0.15f};
  float hip[2] = {0, 0};
  float hipOut[2] = {0, 0};
  float knee[2] = {0, 0};
  float spin = 0;       // a tucked roll about the running axis, positive to the right
  float grounded = 1;   // 1: the lowest point rests on y = 0; 0: the hips stay at standing height
  float lift = 0;       // added height of the whole figure

  static Pose blend(const Pose& a, const Pose& b, float t);
};

enum class Solid { Box, Capsule, Sphere };

// One solid of a posed figure. Box: size is its extents along the axes; capsule: x the
// diameter, y the length along axes.y; sphere: x the diameter.
struct Piece {
  Solid solid = Solid::Box;
  Vec centre;
  Frame axes;
  Vec size;
  Rgb colour;
};

struct Bounds {
  Vec min, max;
  float height() const { return max.y; }  // above the runner's feet
};

class Figure {
 public:
  explicit Figure(const Build& build) : build_(build) {}
  const Build& build() const { return build_; }

  // The pieces of the figure in `pose`, in the runner's frame.
  std::vector<Piece> pieces(const Pose& pose) const;
  // Height of the figure standing straight.
  float standingHeight() const;

  static Bounds bounds(const std::vector<Piece>& pieces);

 private:
  Build build_;
};

}  // namespace duelrun::figure
