// A small scan converter for the cards' figures: every piece cut into triangles,
// turned and tilted, projected straight on (no perspective), depth-tested and shaded
// by one light, at twice the picture's size and averaged down for smooth edges.
#include "view/figure/portrait.h"

#include <algorithm>
#include <cmath>

#include "view/figure/figure.h"

namespace duelrun::figure {

namespace {

// A call to portrait() runs one pass from start to end. It poses a character, has tessellate() cut
// the solids into triangles that carry a normal at each corner, and turns points and normals into
// the viewer's space. It then fills a depth and a colour buffer of kSamples times the picture's
// size, and last folds each block of samples into one ARGB pixel. The buffers belong to the call,
// so nothing is kept between portraits.
constexpr float kPi = 3.14159265f;
constexpr int kSamples = 2;  // per pixel along each axis
constexpr float kTilt = 0.2f;  // radians the viewer looks down

Vec add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec mul(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec apply(const Frame& f, Vec v) { return add(add(mul(f.x, v.x), mul(f.y, v.y)), mul(f.z, v.z)); }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec unit(Vec v) {
  const float l = std::sqrt(dot(v, v));
  // A vector of no length has no direction, so it becomes +z instead of dividing by zero.
  return l > 1e-9f ? mul(v, 1 / l) : Vec{0, 0, 1};
}

struct Corner {
  Vec p, n;  // in the figure's frame
};
struct Triangle {
  Corner a, b, c;
  Rgb colour;
};

// A piece as triangles: boxes by their faces, spheres and capsules by latitude bands.
void tessellate(const Piece& piece, std::vector<Triangle>& out) {
  // The normal is turned by the axes but not moved by the centre, as it is a direction.
  auto place = [&](Vec local, Vec normal) { return Corner{add(piece.centre, apply(piece.axes, local)), unit(apply(piece.axes, normal))}; };
  if (piece.solid == Solid::Box) {
    const float h[3] = {piece.size.x / 2, piece.size.y / 2, piece.size.z / 2};
    auto vec = [](const float* v) { return Vec{v[0], v[1], v[2]}; };
    for (int axis = 0; axis < 3; ++axis)
      for (float side : {-1.0f, 1.0f}) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        float normal[3] = {0, 0, 0};
        normal[axis] = side;
        Corner corner[4];
        // The corners go round the face's rim, so triangles 0-1-2 and 0-2-3 share a diagonal and
        // cover it once; a zigzag order would leave a gap.
        const float su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
        for (int i = 0; i < 4; ++i) {
          float local[3];
          local[axis] = side * h[axis];
          local[u] = su[i] * h[u];
          local[v] = sv[i] * h[v];
          // All four corners take the face's own normal, which keeps a box's edges sharp.
          corner[i] = place(vec(local), vec(normal));
        }
        out.push_back({corner[0], corner[1], corner[2], piece.colour});
        out.push_back({corner[0], corner[2], corner[3], piece.colour});
      }
    return;
  }
  const float r = piece.size.x / 2;
  // A capsule's size.y includes both caps. With size.x 0.4 and size.y 1, r is 0.2 and half is 0.3:
  // the caps' centres sit 0.3 either side of the middle.
  const float half = piece.solid == Solid::Capsule ? std::max(0.0f, piece.size.y / 2 - r) : 0;
  constexpr int kRings = 4, kSegments = 12;  // rings per hemisphere
  auto point = [&](float lat, int segment, float shift) {
    const float lon = 2 * kPi * static_cast<float>(segment) / kSegments;
    const Vec n{std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
    // The shift moves the point but not its normal, so shading runs smoothly from cap to cylinder.
    return place({n.x * r, n.y * r + shift, n.z * r}, n);
  };
  for (float hemisphere : {-1.0f, 1.0f})
    for (int i = 0; i < kRings; ++i) {
      const float l0 = hemisphere * kPi / 2 * static_cast<float>(i) / kRings;
      // On the last ring l1 is the pole, where b and d meet: the first triangle shrinks to nothing
      // and the second closes the cap.
      const float l1 = hemisphere * kPi / 2 * static_cast<float>(i + 1) / kRings;
      for (int j = 0; j < kSegments; ++j) {
        const Corner a = point(l0, j, hemisphere * half), b = point(l1, j, hemisphere * half);
        const Corner c = point(l0, j + 1, hemisphere * half), d = point(l1, j + 1, hemisphere * half);
        out.push_back({a, b, d, piece.colour});
        out.push_back({a, d, c, piece.colour});
      }
    }
  if (half > 0)  // the cylinder between the hemispheres' equators
    for (int j = 0; j < kSegments; ++j) {
      const Corner a = point(0, j, -half), b = point(0, j, half), c = point(0, j + 1, -half), d = point(0, j + 1, half);
      out.push_back({a, b, d, piece.colour});
      out.push_back({a, d, c, piece.colour});
    }
}

uint32_t channel(float c) { return static_cast<uint32_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

// Negative sizes count as 0 and give an empty picture; a number outside 1..5 shows the first
// character. `dark` draws the figure in one dim colour, whatever its palette.
Picture portrait(int number, float turn, int width, int height, bool dark) {
  Picture out;
  out.width = std::max(width, 0);
  out.height = std::max(height, 0);
  out.argb.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
  if (out.width == 0 || out.height == 0) return out;

  const Figure figure(character(number));
  Pose pose;
  pose.shoulder[0] = pose.shoulder[1] = 0.1f;
  pose.armOut[0] = pose.armOut[1] = 0.18f;
  pose.elbow[0] = pose.elbow[1] = 0.35f;
  const std::vector<Piece> pieces = figure.pieces(pose);
  const Bounds b = Figure::bounds(pieces);
  // The same fit at every turn: the widest reach from the upright axis.
  float reach = 0;
  for (float x : {b.min.x, b.max.x})
    for (float z : {b.min.z, b.max.z}) reach = std::max(reach, std::hypot(x, z));
  const float tall = b.max.y + reach * std::sin(kTilt), across = 2 * reach;
  const int w = out.width * kSamples, h = out.height * kSamples;
  // The tighter direction decides. For w 200, across 2, h 600 and tall 3 the ratios are 100 and
  // 200, so scale is 90 and the width takes 180 of 200 samples.
  const float scale = 0.9f * std::min(static_cast<float>(w) / across, static_cast<float>(h) / tall);
  // The row of y = 0. The tilt draws points in front of the axis lower, by up to reach *
  // sin(kTilt), so the feet are raised by that much.
  const float footY = static_cast<float>(h) / 2 + tall * scale / 2 - reach * std::sin(kTilt) * scale;

  // The viewer faces the figure's front: the figure's right is on the viewer's left.
  const float c = std::cos(turn), s = std::sin(turn), ct = std::cos(kTilt), st = std::sin(kTilt);
  // There is no offset here, so the same function serves points and normals. At a quarter turn (pi
  // / 2) the front, z = 1, lands at x = -1, the viewer's left.
  auto view = [&](Vec v) {
    const Vec t{v.x * c + v.z * s, v.y, -v.x * s + v.z * c};  // turned
    return Vec{-t.x, t.y * ct - t.z * st, t.y * st + t.z * ct};  // tilted; z towards the viewer
  };
  // Compared with normals already in the viewer's space, so the light stays at the viewer's upper
  // left however the figure turns.
  const Vec light = unit({-0.5f, 0.7f, 0.8f});

  std::vector<float> depth(static_cast<size_t>(w) * static_cast<size_t>(h), -1e30f);
  std::vector<uint32_t> colour(depth.size(), 0);
  std::vector<Triangle> triangles;
  for (const Piece& piece : pieces) tessellate(piece, triangles);
  for (const Triangle& t : triangles) {
    Vec p[3], n[3];
    const Corner* corners[3] = {&t.a, &t.b, &t.c};
    for (int i = 0; i < 3; ++i) {
      const Vec v = view(corners[i]->p);
      p[i] = {static_cast<float>(w) / 2 + v.x * scale, footY - v.y * scale, v.z};
      n[i] = view(corners[i]->n);
    }
    // Twice the signed area. Its sign follows the winding, and dividing by it makes the weights
    // positive inside either way, so tessellate() need not keep one winding.
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
    if (std::abs(area) < 1e-6f) continue;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // Each weight is the share of the area opposite its corner. For (0,0), (4,0), (0,4) the
        // area is 16, and the point (1,1) gets 8/16, 4/16 and the remaining 0.25.
        const float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
        const float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float z = w0 * p[0].z + w1 * p[1].z + w2 * p[2].z;
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        // Larger z is nearer; on a tie the triangle drawn first stays.
        if (z <= depth[at]) continue;
        depth[at] = z;
        const Vec normal = unit(add(add(mul(n[0], w0), mul(n[1], w1)), mul(n[2], w2)));
        const float lit = 0.5f + 0.5f * std::max(0.0f, dot(normal, light));
        const Rgb base = dark ? Rgb{0.2f, 0.22f, 0.3f} : t.colour;
        // lit runs from 0.5 to 1, so the dark figure varies only from 0.9 to 1, just enough to
        // hint at its form.
        const float k = dark ? 0.8f + 0.2f * lit : lit;
        // The full alpha byte marks the sample as covered, which the averaging below tests.
        colour[at] = 0xFF000000u | channel(base.r * k) << 16 | channel(base.g * k) << 8 | channel(base.b * k);
      }
  }
  // Averaged down: colour weighted by coverage, so edges fade into the background.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      uint32_t r = 0, g = 0, bl = 0, n = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const uint32_t v = colour[static_cast<size_t>(y * kSamples + sy) * static_cast<size_t>(w) + static_cast<size_t>(x * kSamples + sx)];
          if (!(v >> 24)) continue;
          r += v >> 16 & 0xFF;
          g += v >> 8 & 0xFF;
          bl += v & 0xFF;
          ++n;
        }
      if (!n) continue;
      const uint32_t alpha = n * 255 / (kSamples * kSamples);
      // Colour is divided by the covered samples, not by all four, so alpha is not multiplied in.
      // One covered sample with red 200 gives red 200 at alpha 63.
      out.argb[static_cast<size_t>(y) * static_cast<size_t>(out.width) + static_cast<size_t>(x)] =
          alpha << 24 | (r / n) << 16 | (g / n) << 8 | (bl / n);
    }
  return out;
}

}  // namespace duelrun::figure
