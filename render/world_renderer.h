// Draws the world part of a view: a sky, every shape lit by one sun and fading into the
// haze with distance, the runners as their characters' figures posed by their animation
// graphs, shadows, the effects' particles and speed lines, seen through the view's
// camera; and the floating labels, kept inside the screen.
//
// The meshes (a unit box, a plane, capsules and spheres in two finenesses, a disc) are
// built once into one buffer; each frame sends only the instances (where each shape is,
// its axes, size and colour), one uniform block, and the particles' few quads.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <GLES3/gl3.h>

#include "render/math.h"
#include "render/overlay.h"
#include "render/program.h"
#include "render/text_painter.h"
#include "view/canvas_layout.h"
#include "view/effects.h"
#include "view/figure/pose_graph.h"
#include "view/view.h"

namespace duelrun::render {

class WorldRenderer {
 public:
  WorldRenderer();
  ~WorldRenderer();
  WorldRenderer(const WorldRenderer&) = delete;
  WorldRenderer& operator=(const WorldRenderer&) = delete;

  // Draws the sky and the world into the phone screen's area of a window `windowHeight`
  // pixels high, with the frame's effects.
  void draw(const view::View& view, const view::CanvasLayout& layout, int windowHeight,
            const view::EffectFrame& effects = view::EffectFrame{});
  // Labels, the effects' floating texts and the hit's flash go on top of the world and
  // under the interface (queued on the text painter's overlay).
  void drawLabels(const view::View& view, const view::CanvasLayout& layout, const TextPainter& text, Overlay& overlay,
                  const view::EffectFrame& effects = view::EffectFrame{});

  // The meshes' names, for the instances that use them.
  enum Mesh { kBox, kPlane, kRound, kRoundLow, kDisc, kMeshes };

  // One shape placed in the world: what the world shader reads per instance.
  struct Instance {
    float centre[3];
    float surface;  // a Surface: lit, lit with the checker of cells, unlit
    float right[3], up[3], forward[3];
    float size[4];  // xyz: scale of the unit mesh; w: a capsule's hemispheres from its centre
    float colour[4];
  };

 private:
  struct Range {
    GLint first = 0;
    GLsizei count = 0;
  };
  // How an instance's surface is shaded, and the program for it.
  enum Surface { kLit, kChecker, kUnlit, kSurfaces };
  struct Batch {
    Mesh mesh;
    Surface surface;
    size_t first, count;  // instances
    bool translucent;
    bool culled;  // its back faces are left out
  };
  struct TintVertex {
    float x, y, z;
    Rgba colour;
  };
  void buildMeshes();
  void add(Mesh mesh, const Instance& instance, bool translucent);
  void shape(const view::ShapeView& s, bool translucent, Mesh round = kRound);
  void shadow(const view::ShapeView& s);
  void disc(float x, float z, float radius, float above);
  void figures(const view::View& view);
  void particles(const view::EffectFrame& effects, Vec3 right, Vec3 up);
  void speedLines(const view::View& view, const view::EffectFrame& effects, Vec3 right, Vec3 up, Vec3 forward);
  void addQuad(const Vec3 (&corners)[4], Rgba colour);
  float widening(const view::View& view, const Mat4& camera, float halfWidth) const;
  void submit();
  bool project(const view::ViewVec3& at, const view::CanvasLayout& layout, float& x, float& y) const;

  struct Posed {
    int character;
    figure::Figure figure;
    figure::PoseGraph graph;
  };

  Program world_[kSurfaces], tint_, sky_;
  GLuint meshVao_ = 0, meshVertices_ = 0, meshIndices_ = 0, instances_ = 0, frame_ = 0;
  GLuint tintVao_ = 0, tintVertices_ = 0, skyVao_ = 0, skyVertices_ = 0;
  Range ranges_[kMeshes];
  std::map<uint64_t, Posed> posed_;  // by runner object
  // Framing, eased towards what the runners on screen need: how much wider than the
  // camera's the view is, and how far the camera slides sideways.
  float widen_ = 1, shift_ = 0;
  double lastClock_ = 0;
  Vec3 eye_;
  Mat4 viewProjection_;
  std::vector<Instance> opaque_[kMeshes][kSurfaces][2];  // [1]: back faces culled
  std::vector<std::pair<Mesh, Instance>> translucent_;
  std::vector<Instance> instanceData_;
  std::vector<Batch> batches_;
  std::vector<TintVertex> tintData_;  // the particles' quads, then the speed lines'
  size_t particleVertices_ = 0;
};

}  // namespace duelrun::render
