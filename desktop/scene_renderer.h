// Draws the world part of a view: a sky, every shape lit by one sun and fading into
// the haze with distance, the runners as their characters' figures posed by their
// animation graphs, seen through the view's camera; and the floating labels, kept
// inside the screen.
#pragma once

#include <initializer_list>
#include <map>
#include <vector>

#include <irrlicht.h>

#include "desktop/text_painter.h"
#include "view/canvas_layout.h"
#include "view/effects.h"
#include "view/figure/pose_graph.h"
#include "view/view.h"

namespace duelrun::desktop {

using namespace duelrun::view;

class SceneRenderer {
 public:
  explicit SceneRenderer(irr::video::IVideoDriver* driver) : driver_(driver) {}
  // Draws into the phone screen's area of the window, with the frame's effects.
  void draw(const View& view, const CanvasLayout& layout, const EffectFrame& effects = EffectFrame{});
  // Labels, the effects' floating texts and the hit's flash go on top of the world and
  // under the interface.
  void drawLabels(const View& view, const CanvasLayout& layout, const TextPainter& text,
                  const EffectFrame& effects = EffectFrame{});

 private:
  struct Vertex {
    irr::core::vector3df p, n;
    float shade;  // the checker of big faces
  };
  void sky(const irr::core::rect<irr::s32>& area);
  void shape(const ShapeView& s);
  void flush(const ShapeView& s);
  void shadow(const ShapeView& s);
  void disc(float x, float z, float radius, float above);
  void figures(const View& view);
  void particles(const EffectFrame& effects, irr::core::vector3df right, irr::core::vector3df up);
  void addQuad(std::initializer_list<irr::core::vector3df> corners, irr::video::SColor colour);
  void drawTranslucentQuads();
  void speedLines(const View& view, const EffectFrame& effects, irr::core::vector3df right, irr::core::vector3df up,
                  irr::core::vector3df forward);
  bool project(const ViewVec3& at, const CanvasLayout& layout, float& x, float& y) const;
  float widening(const View& view, const irr::core::matrix4& camera, float halfWidth);
  void box(irr::core::vector3df half);
  void quad(irr::core::vector3df corner, irr::core::vector3df a, irr::core::vector3df b, irr::core::vector3df n);
  void capsule(float radius, float height);
  void sphere(float radius, irr::core::vector3df centre, float fromLat, float toLat, float stretch);

  struct Posed {
    int character;
    figure::Figure figure;
    figure::PoseGraph graph;
  };

  irr::video::IVideoDriver* driver_;
  std::map<uint64_t, Posed> posed_;  // by runner object
  // Framing, eased towards what the runners on screen need: how much wider than the
  // camera's the view is, and how far the camera slides sideways.
  float widen_ = 1, shift_ = 0;
  int rings_ = 8, segments_ = 16;  // of a sphere's band
  double lastClock_ = 0;
  irr::core::vector3df eye_;
  irr::core::matrix4 viewProjection_;
  std::vector<Vertex> local_;
  std::vector<irr::u16> indices_;
  std::vector<irr::video::S3DVertex> world_;
};

}  // namespace duelrun::desktop
