/*
 * Turns one view into OpenGL ES draw calls. The constructor builds the programs and packs the
 * meshes into one vertex and one index buffer. From then on draw settles the camera, empties the
 * last frame's lists, fills them with instances and tinted quads, and hands over to submit, which
 * uploads and draws them. Opaque instances are bucketed by mesh, surface and culling, while
 * see-through ones keep the view's order. drawLabels reuses the matrix that draw leaves behind, so
 * it has to come after draw in a frame. Construction, drawing and destruction all make GL calls
 * and need a current context.
 */
#include "render/world_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "render/shader_sources.h"
#include "view/dressing.h"

namespace duelrun::render {

using view::FigureView;
using view::ShapeView;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHazeStart = 45.0f, kHazeDepth = 170.0f, kHazeMost = 0.85f;
// How much higher and steeper than the scene's camera the picture is taken.
constexpr float kRaise = 2.2f, kLookDown = 0.12f;
const Rgba kSkyTop = argb(255, 92, 158, 225);
// Serves both as the foot of the sky and as the haze colour in FrameBlock, so distant shapes fade
// into the sky behind them. Changing one use without the other would make far shapes stand out.
const Rgba kHaze = argb(255, 200, 224, 240);
const Rgba kShadow = argb(255, 58, 55, 52);

Vec3 v3(const view::ViewVec3& v) { return {v.x, v.y, v.z}; }
// Clamps first, so out-of-range input cannot wrap into another channel; the product is truncated,
// so 0.5 gives 127.
unsigned channel(float c) { return static_cast<unsigned>(std::clamp(c, 0.0f, 1.0f) * 255.0f); }

// The byte layout is what buildMeshes describes to attributes 0 to 2, so a change here needs the
// same change there.
struct MeshVertex {
  float position[3];
  float normal[3];
  // -1 on the lower half of a round mesh, 1 on the upper half, 0 on the flat meshes. Together with
  // Instance::size[3] it tells which way a vertex moves when a sphere is stretched into a capsule.
  float end;
};

// The frame's uniform block, laid out as std140 has it.
struct FrameBlock {
  // Everything here is a 4x4 matrix or a group of four floats, which std140 packs without padding.
  // A three-float member would break the match with the shader's block.
  float viewProjection[16];
  float eye[4], sun[4], haze[4], hazeRange[4];
};

// `source` with `name` defined after its #version line.
std::string withDefine(const char* source, const char* name) {
  std::string s = source;
  const size_t line = s.find('\n');
  // GLSL wants #version ahead of everything but comments and blank space, so the define goes in
  // after the first line break. The npos case is handled apart because npos + 1 wraps to 0, which
  // would put the define in front.
  return s.insert(line == std::string::npos ? s.size() : line + 1, std::string("#define ") + name + " 1\n");
}

// Whether a box or plane of `size` has a face of more than one checker cell.
bool checkered(float x, float y, float z) {
  // A cell is 3 units long, and the 0.01 of slack keeps rounding noise from adding one: 3.02 still
  // counts as 1 cell, 3.1 as 2. A length of 0 counts as 1.
  auto cells = [](float length) { return std::clamp(std::ceil(length / 3 - 0.01f), 1.0f, 1024.0f); };
  const float a = cells(x), b = cells(y), c = cells(z);
  // Tests the cell count of each of the three face shapes. A 3 x 3 x 6 box has 1, 1 and 2 cells a
  // side, so its side faces hold 2 and it qualifies; a face of more than 4096 cells does not
  // count.
  for (float n : {a * b, b * c, a * c})
    if (n > 1 && n <= 4096) return true;
  return false;
}

void put(float (&to)[3], const Vec3& v) {
  to[0] = v.x;
  to[1] = v.y;
  to[2] = v.z;
}

}  // namespace

// The order of the world programs must match the Surface enum, since submit picks a program by
// indexing world_ with a batch's surface.
WorldRenderer::WorldRenderer()
    : world_{Program("world", shaders::kWorldVert, shaders::kWorldFrag),
             Program("checkered world", withDefine(shaders::kWorldVert, "CHECKER").c_str(),
                     withDefine(shaders::kWorldFrag, "CHECKER").c_str()),
             Program("unlit world", withDefine(shaders::kWorldVert, "UNLIT").c_str(), shaders::kWorldFrag)},
      tint_("tint", shaders::kTintVert, shaders::kTintFrag),
      sky_("sky", shaders::kSkyVert, shaders::kSkyFrag) {
  for (const Program* p : {&world_[0], &world_[1], &world_[2], &tint_}) {
    // Points each program's Frame block at binding 0, where draw binds the buffer. The index is
    // invalid when a program has no active block of that name, and such a program is passed over.
    const GLuint block = glGetUniformBlockIndex(p->id(), "Frame");
    if (block != GL_INVALID_INDEX) glUniformBlockBinding(p->id(), block, 0);
  }
  glGenBuffers(1, &frame_);
  glBindBuffer(GL_UNIFORM_BUFFER, frame_);
  // Reserves the storage once; draw overwrites the contents each frame.
  glBufferData(GL_UNIFORM_BUFFER, sizeof(FrameBlock), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  buildMeshes();

  glGenVertexArrays(1, &tintVao_);
  glGenBuffers(1, &tintVertices_);
  glBindVertexArray(tintVao_);
  // glVertexAttribPointer records whichever array buffer is bound at that moment, so this bind
  // must come before the pointers are set.
  glBindBuffer(GL_ARRAY_BUFFER, tintVertices_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TintVertex), reinterpret_cast<void*>(offsetof(TintVertex, x)));
  glEnableVertexAttribArray(1);
  // GL_TRUE normalises the bytes, so a channel of 255 reaches the shader as 1.0.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TintVertex), reinterpret_cast<void*>(offsetof(TintVertex, colour)));
  glBindVertexArray(0);

  // Two triangles that cover the whole of clip space, from -1 to 1 on both axes.
  const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  glGenVertexArrays(1, &skyVao_);
  glGenBuffers(1, &skyVertices_);
  glBindVertexArray(skyVao_);
  glBindBuffer(GL_ARRAY_BUFFER, skyVertices_);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glBindVertexArray(0);
  // glUniform writes to the program in use, so this comes first. The values stay with the program,
  // which is why the two sky colours are set just once.
  sky_.use();
  glUniform3f(sky_.uniform("uTop"), kSkyTop.r / 255.0f, kSkyTop.g / 255.0f, kSkyTop.b / 255.0f);
  glUniform3f(sky_.uniform("uFoot"), kHaze.r / 255.0f, kHaze.g / 255.0f, kHaze.b / 255.0f);
}

WorldRenderer::~WorldRenderer() {
  for (GLuint b : {meshVertices_, meshIndices_, instances_, frame_, tintVertices_, skyVertices_}) glDeleteBuffers(1, &b);
  for (GLuint a : {meshVao_, tintVao_, skyVao_}) glDeleteVertexArrays(1, &a);
}

// Appends each mesh to shared vertex and index lists and notes its slice of the indices in
// ranges_. Indices count from the start of the whole vertex list, so drawing a mesh needs no base
// vertex.
void WorldRenderer::buildMeshes() {
  std::vector<MeshVertex> vertices;
  std::vector<uint32_t> indices;
  auto begin = [&](Mesh m) { ranges_[m].first = static_cast<GLint>(indices.size()); };
  // Takes whatever was added since begin, so begin and end pairs must not overlap.
  auto end = [&](Mesh m) { ranges_[m].count = static_cast<GLsizei>(indices.size()) - ranges_[m].first; };
  // Builds a face from a corner and two edges. Its four vertices are its own, so neighbouring
  // faces keep separate normals and the edges stay sharp.
  auto quad = [&](Vec3 corner, Vec3 a, Vec3 b, Vec3 n) {
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    for (const Vec3& p : {corner, corner + a, corner + a + b, corner + b})
      vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, 0});
    for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
  };
  // A unit box, its faces each starting at the low ends of their two axes (where the
  // checker's first cell is).
  begin(kBox);
  // In each of the six faces the cross product of the two edges points against the normal: here
  // (1,0,0) x (0,0,1) is (0,-1,0) under a normal of (0,1,0). Culling relies on this shared
  // winding, and a face with its edges swapped would vanish from outside.
  quad({-0.5f, 0.5f, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  quad({-0.5f, -0.5f, -0.5f}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0});
  quad({-0.5f, -0.5f, -0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  quad({-0.5f, -0.5f, 0.5f}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1});
  quad({-0.5f, -0.5f, -0.5f}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0});
  quad({0.5f, -0.5f, -0.5f}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  end(kBox);
  begin(kPlane);
  quad({-0.5f, 0, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  end(kPlane);
  // A sphere of radius 1 whose lower half sits on one end of a capsule and upper half on
  // the other; the rings where they meet make the capsule's side.
  auto round = [&](Mesh m, int rings, int segments) {
    begin(m);
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    // Each half has rings + 1 rows, pole and equator included, so the equator is there twice: with
    // 8 rings, rows 8 and 9 coincide, one marked as lower and one as upper. The strip between them
    // is flat on a sphere and becomes the side of a capsule.
    const int rows = 2 * (rings + 1);
    for (int i = 0; i < rows; ++i) {
      const bool upper = i > rings;
      const int k = upper ? i - rings - 1 : i;
      // With 3 rings the lower rows lie at -90, -60, -30 and 0 degrees and the upper ones at 0,
      // 30, 60 and 90.
      const float lat = upper ? (kPi / 2) * static_cast<float>(k) / rings : -kPi / 2 + (kPi / 2) * static_cast<float>(k) / rings;
      const float y = std::sin(lat), ring = std::cos(lat);
      // The last column repeats the first, so the strips below can use a + 1 and b + 1 without
      // wrapping round at the seam.
      for (int j = 0; j <= segments; ++j) {
        const float lon = 2 * kPi * static_cast<float>(j) / segments;
        const Vec3 n(ring * std::cos(lon), y, ring * std::sin(lon));
        vertices.push_back({{n.x, n.y, n.z}, {n.x, n.y, n.z}, upper ? 1.0f : -1.0f});
      }
    }
    for (int i = 0; i + 1 < rows; ++i)
      for (int j = 0; j < segments; ++j) {
        // A row holds segments + 1 vertices, so b lies right above a in the next row. The
        // triangles wind the same way as the box's faces, as culling needs.
        const uint32_t a = base + static_cast<uint32_t>(i * (segments + 1) + j), b = a + static_cast<uint32_t>(segments + 1);
        for (uint32_t k : {a, a + 1, b, a + 1, b + 1, b}) indices.push_back(k);
      }
    end(m);
  };
  round(kRound, 8, 16);
  // Figures are low-poly: a dozen rounded limbs each, two runners at once.
  round(kRoundLow, 3, 10);
  begin(kDisc);
  {
    constexpr int kSides = 20;
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    vertices.push_back({{0, 0, 0}, {0, 1, 0}, 0});
    // The rim is 0.5 from the centre, so an instance's size is the disc's diameter. The first rim
    // point is repeated at the end to close the fan.
    for (int i = 0; i <= kSides; ++i) {
      const float a = 2 * kPi * static_cast<float>(i) / kSides;
      vertices.push_back({{0.5f * std::cos(a), 0, 0.5f * std::sin(a)}, {0, 1, 0}, 0});
      // The centre is vertex 0, so rim point i is vertex i + 1 and the triangle joins the centre,
      // the previous rim point and this one. At i = 0 there is no previous point yet.
      if (i > 0)
        for (uint32_t k : {0u, static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1)}) indices.push_back(base + k);
    }
  }
  end(kDisc);

  glGenVertexArrays(1, &meshVao_);
  glGenBuffers(1, &meshVertices_);
  glGenBuffers(1, &meshIndices_);
  glGenBuffers(1, &instances_);
  glBindVertexArray(meshVao_);
  glBindBuffer(GL_ARRAY_BUFFER, meshVertices_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MeshVertex)), vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, end)));
  // The index buffer binding is stored in the vertex array, so it has to be made while meshVao_ is
  // bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIndices_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, instances_);
  // These six attributes advance once per instance instead of once per vertex. Their pointers are
  // left to submit, because they differ from batch to batch.
  for (GLuint location = 3; location <= 8; ++location) {
    glEnableVertexAttribArray(location);
    glVertexAttribDivisor(location, 1);
  }
  glBindVertexArray(0);
}

void WorldRenderer::add(Mesh mesh, const Instance& instance, bool translucent) {
  // Opaque instances of a mesh draw together, in any order; see-through ones in the
  // view's order, each over what is behind it.
  if (translucent) {
    translucent_.push_back({mesh, instance});
    return;
  }
  // Axes that mirror the mesh turn its faces inside out.
  const Vec3 x(instance.right[0], instance.right[1], instance.right[2]), y(instance.up[0], instance.up[1], instance.up[2]),
      z(instance.forward[0], instance.forward[1], instance.forward[2]);
  const bool closed = mesh == kBox || mesh == kRound || mesh == kRoundLow;
  // The triple product is 1 for plain axes and negative when one axis is flipped. Mirrored
  // instances, and those with a flattened axis (product 0), are drawn with both sides, as culling
  // would remove the outsides of a mirrored one.
  const bool culled = closed && x.cross(y).dot(z) > 0;
  opaque_[mesh][static_cast<int>(instance.surface)][culled ? 1 : 0].push_back(instance);
}

// Turns a view shape into an instance of one of the unit meshes. `round` picks the mesh for
// capsules and spheres and has no effect on boxes and planes.
void WorldRenderer::shape(const ShapeView& s, bool translucent, Mesh round) {
  // Zeroed at the start, so boxes and planes keep a capsule offset of 0 in size[3].
  Instance in{};
  in.centre[0] = s.centre.x;
  in.centre[1] = s.centre.y;
  in.centre[2] = s.centre.z;
  put(in.right, v3(s.right));
  put(in.up, v3(s.up));
  put(in.forward, v3(s.forward));
  in.colour[0] = s.colour.r;
  in.colour[1] = s.colour.g;
  in.colour[2] = s.colour.b;
  in.colour[3] = s.colour.a;
  Mesh mesh = kBox;
  // The view's scenery and paint are lit plain, light and haze per vertex, round things in
  // the coarse mesh: they fill much of the screen, and the checker is the track's.
  const bool dressing = s.tag == view::kSceneryTag || s.tag == view::kDetailTag;
  if (dressing) round = kRoundLow;
  switch (s.kind) {
    case ShapeView::Kind::Box:
      in.surface = !dressing && checkered(s.size.x, s.size.y, s.size.z) ? kChecker : kLit;
      in.size[0] = s.size.x;
      in.size[1] = s.size.y;
      in.size[2] = s.size.z;
      break;
    case ShapeView::Kind::Plane:
      mesh = kPlane;
      // The height of 0 counts as one cell, leaving the x and z lengths to decide.
      in.surface = !dressing && checkered(s.size.x, 0, s.size.z) ? kChecker : kLit;
      in.size[0] = s.size.x;
      in.size[1] = 1;
      in.size[2] = s.size.z;
      break;
    case ShapeView::Kind::Capsule:
    case ShapeView::Kind::Sphere: {
      mesh = round;
      // size.x is a diameter and size.y a capsule's full height, caps included. Width 1 and height
      // 3 give a radius of 0.5 and hemispheres 1 from the centre. A capsule lower than it is wide
      // gets offset 0 and is drawn as a sphere.
      const float r = s.size.x / 2;
      in.size[0] = in.size[1] = in.size[2] = r;
      in.size[3] = s.kind == ShapeView::Kind::Capsule ? std::max(0.0f, s.size.y / 2 - r) : 0.0f;
      break;
    }
  }
  add(mesh, in, translucent);
}

// A dark disc on the ground (y = 0, where the track's surface is) under round things
// and runners: without it a jumping runner seems to float beside its lane.
void WorldRenderer::shadow(const ShapeView& s) {
  if (s.kind != ShapeView::Kind::Capsule && s.kind != ShapeView::Kind::Sphere) return;
  // 0.6 of the diameter makes the disc a fifth wider than the shape itself, scaled by the length
  // of its right axis.
  const float r = s.size.x * 0.6f * std::max(0.01f, v3(s.right).length());
  // Treats the shape as standing upright: half its height, scaled by the up axis, below the
  // centre. A sphere of size 2 centred at y = 2 has its bottom at 1.
  const float bottom = s.centre.y - v3(s.up).length() * (s.kind == ShapeView::Kind::Capsule ? s.size.y : s.size.x) / 2;
  disc(s.centre.x, s.centre.z, r, bottom);
}

// `above` is the height of the thing's lowest point over the ground. Things sunk below the surface
// or more than 12 up cast no disc.
void WorldRenderer::disc(float x, float z, float r, float above) {
  if (above < -0.05f || above > 12) return;
  // It shrinks as the thing rises.
  const float fade = 1 - above / 12;
  // Full radius on the ground, three quarters at height 6, half at 12. The colour stays the same
  // all the way.
  const float radius = r * (0.5f + 0.5f * fade);
  // Raised 0.03 above the ground so the two surfaces do not fight in the depth test. The mesh is 1
  // across, hence the doubled radius.
  Instance in{{x, 0.03f, z}, kUnlit, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2 * radius, 1, 2 * radius, 0},
              {kShadow.r / 255.0f, kShadow.g / 255.0f, kShadow.b / 255.0f, 1}};
  add(kDisc, in, false);
}

// Each runner's graph lives as long as its object shows up in the views.
void WorldRenderer::figures(const view::View& view) {
  // Drops the runners that have left the view before any are posed, so one that returns later
  // starts with a new graph. erase hands back the next iterator, which keeps the loop valid.
  for (auto it = posed_.begin(); it != posed_.end();) {
    const bool shown = std::any_of(view.figures.begin(), view.figures.end(), [&](const FigureView& f) { return f.object == it->first; });
    it = shown ? std::next(it) : posed_.erase(it);
  }
  for (const FigureView& f : view.figures) {
    auto it = posed_.find(f.object);
    // A runner that is new, or whose character has changed, gets a new figure and graph; otherwise
    // the stored graph carries on from its last update.
    if (it == posed_.end() || it->second.character != f.character) {
      figure::Figure built(figure::character(f.character));
      it = posed_.insert_or_assign(f.object, Posed{f.character, built, figure::PoseGraph(built)}).first;
    }
    Posed& p = it->second;
    const std::vector<figure::Piece> pieces = p.figure.pieces(p.graph.update(f.signals, f.time));
    const Vec3 at = v3(f.position), right = v3(f.right), up = v3(f.up), forward = v3(f.forward);
    // Turns a vector from the figure's own axes to the world's. It adds no position, so it serves
    // for directions as it is, and centres add `at` themselves.
    auto place = [&](const figure::Vec& v) { return right * v.x + up * v.y + forward * v.z; };
    const figure::Bounds b = figure::Figure::bounds(pieces);
    // One disc for the whole figure instead of one per limb. The clamp on the figure's width keeps
    // the radius between 0.48 and 1.2 as the limbs swing.
    disc(f.position.x, f.position.z + (b.min.z + b.max.z) / 2, 0.3f * std::clamp(b.max.x - b.min.x, 1.6f, 4.0f),
         f.position.y + b.min.y);
    for (const figure::Piece& piece : pieces) {
      ShapeView s;
      s.kind = piece.solid == figure::Solid::Box       ? ShapeView::Kind::Box
               : piece.solid == figure::Solid::Capsule ? ShapeView::Kind::Capsule
                                                       : ShapeView::Kind::Sphere;
      const Vec3 c = at + place(piece.centre);
      s.centre = {c.x, c.y, c.z};
      const Vec3 x = place(piece.axes.x), y = place(piece.axes.y), z = place(piece.axes.z);
      s.right = {x.x, x.y, x.z};
      s.up = {y.x, y.y, y.z};
      s.forward = {z.x, z.y, z.z};
      s.size = {piece.size.x, piece.size.y, piece.size.z};
      s.colour = {piece.colour.r, piece.colour.g, piece.colour.b, 1};
      // Pieces are given alpha 1 above and go in as opaque, so they take part in culling and depth
      // writes.
      shape(s, false, kRoundLow);
    }
  }
}

// How much wider than the camera's own the view must be for every runner near enough
// to matter to stand whole inside the screen's sides, up to half as wide again.
float WorldRenderer::widening(const view::View& view, const Mat4& camera, float halfWidth) const {
  // halfWidth is the tangent of half the horizontal view angle, and kMargin keeps runners within
  // 90% of it.
  constexpr float kMargin = 0.9f, kHalfFigure = 1.4f, kNear = 3, kFar = 45, kMost = 1.5f;
  float most = 1;
  for (const FigureView& f : view.figures) {
    // Tests a point near the feet and one above the head, because the tilted camera sees them at
    // different depths.
    for (float up : {0.5f, 5.0f}) {
      const Vec3 p = camera.transformPoint({f.position.x, f.position.y + up, f.position.z});
      if (p.z < kNear || p.z > kFar) continue;
      // (|x| + 1.4) / z is the tangent needed to fit the figure's outer side. With halfWidth 0.3,
      // a runner 2.5 aside and 10 ahead needs 0.39 against an allowed 0.27, so the view must be
      // about 1.44 times as wide.
      most = std::max(most, (std::abs(p.x) + kHalfFigure) / p.z / (halfWidth * kMargin));
    }
  }
  return std::min(most, kMost);
}

// The corners must go round the quad in order, since it is split along the line from corner 0 to
// corner 2.
void WorldRenderer::addQuad(const Vec3 (&c)[4], Rgba colour) {
  for (int k : {0, 1, 2, 0, 2, 3}) tintData_.push_back({c[k].x, c[k].y, c[k].z, colour});
}

// Camera-facing squares, one per particle.
void WorldRenderer::particles(const view::EffectFrame& effects, Vec3 right, Vec3 up) {
  for (const view::Particle& p : effects.particles) {
    if (p.size <= 0.01f) continue;
    const Vec3 c = v3(p.position), r = right * (p.size / 2), u = up * (p.size / 2);
    addQuad({c - r - u, c + r - u, c + r + u, c - r + u},
            argb(channel(p.colour.a), channel(p.colour.r), channel(p.colour.g), channel(p.colour.b)));
  }
}

// While boosting: thin white streaks along the track around the camera, rushing past.
void WorldRenderer::speedLines(const view::View& view, const view::EffectFrame& effects, Vec3 right, Vec3 up, Vec3 forward) {
  constexpr int kLines = 28;
  // The number of streaks and their opacity both grow with boost: at 0.5 there are 14 with alpha
  // 100, at 0 none.
  const int shown = static_cast<int>(static_cast<float>(kLines) * effects.boost);
  const Rgba white = argb(static_cast<unsigned>(200 * effects.boost), 255, 255, 255);
  for (int i = 0; i < shown; ++i) {
    // The wrapping product gives each streak four scrambled bytes that depend on its index alone.
    // They set its angle, reach, length and starting place, so a streak keeps its shape from frame
    // to frame with nothing stored.
    const uint32_t h = static_cast<uint32_t>(i + 1) * 2654435761u;
    // Each streak stays within its own 28th of the circle, which spreads them evenly while hiding
    // the regular spacing.
    const float around = 2 * kPi * (static_cast<float>(i) + static_cast<float>(h >> 24) / 255.0f) / kLines;
    const float reach = 3.2f + 2.5f * static_cast<float>((h >> 16) & 0xFF) / 255.0f;
    const float length = 3 + 3 * static_cast<float>((h >> 8) & 0xFF) / 255.0f;
    // Moves the streaks towards the camera by 70 per unit of clock, repeating every 36. fmod keeps
    // the sign, so the next line lifts negatives: a start of 30 at clock 1 gives -40, then -4,
    // then 32, and the streak begins 36 ahead.
    const float along = std::fmod(static_cast<float>((h & 0xFF) * 0.3) - static_cast<float>(view.clock) * 70, 36.0f);
    const float ahead = 4 + (along < 0 ? along + 36 : along);
    const Vec3 across = right * std::cos(around) + up * std::sin(around);
    const Vec3 a = eye_ + across * reach + forward * ahead, b = a + forward * length;
    // Half the streak's width, at right angles both to the track and to the spoke from the camera,
    // so each streak turns its flat side towards the middle of the view.
    const Vec3 w = across.cross(forward).normalized() * 0.04f;
    addQuad({a - w, a + w, b + w, b - w}, white);
  }
}

// Sends the frame's instances and tinted quads and draws them: opaque batches, then the
// see-through ones in order, then the particles and streaks, which write no depth.
void WorldRenderer::submit() {
  instanceData_.clear();
  batches_.clear();
  for (int m = 0; m < kMeshes; ++m)
    for (int k = 0; k < kSurfaces; ++k)
      for (int culled = 0; culled < 2; ++culled) {
      std::vector<Instance>& list = opaque_[m][k][culled];
      if (list.empty()) continue;
      // Near ones first: what they hide is never shaded.
      auto distance = [&](const Instance& a) { return (Vec3(a.centre[0], a.centre[1], a.centre[2]) - eye_).length(); };
      std::sort(list.begin(), list.end(), [&](const Instance& a, const Instance& b) { return distance(a) < distance(b); });
      // `first` is the length of instanceData_ before this list is appended, so the batch has to
      // be recorded ahead of the insert.
      batches_.push_back({static_cast<Mesh>(m), static_cast<Surface>(k), instanceData_.size(), list.size(), false, culled == 1});
      instanceData_.insert(instanceData_.end(), list.begin(), list.end());
      }
  for (const auto& [mesh, instance] : translucent_) {
    const Surface k = static_cast<Surface>(instance.surface);
    // Joins a see-through instance to the last batch only when mesh and surface match, so the
    // order is kept: box, box, sphere, box makes three batches.
    if (batches_.empty() || !batches_.back().translucent || batches_.back().mesh != mesh || batches_.back().surface != k)
      batches_.push_back({mesh, k, instanceData_.size(), 0, true, false});
    ++batches_.back().count;
    instanceData_.push_back(instance);
  }
  glBindVertexArray(meshVao_);
  glBindBuffer(GL_ARRAY_BUFFER, instances_);
  const GLsizeiptr bytes = static_cast<GLsizeiptr>(instanceData_.size() * sizeof(Instance));
  // Asks for fresh storage before filling it, so the driver need not wait for earlier draws that
  // still read the old contents.
  glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
  if (bytes > 0) glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, instanceData_.data());
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  // The program in use, tracked to skip needless switches. 0 is never a real program's name, so it
  // forces the next batch to call use.
  GLuint program = 0;
  auto draw = [&](const Batch& b) {
    // Closed meshes show only their outsides; planes, discs, mirrored shapes and see-through
    // ones both sides.
    if (b.culled)
      glEnable(GL_CULL_FACE);
    else
      glDisable(GL_CULL_FACE);
    if (world_[b.surface].id() != program) world_[b.surface].use();
    program = world_[b.surface].id();
    // OpenGL ES 3.0 has no base instance for draws, so the instance attributes are pointed at the
    // batch's first instance instead. This reads the current array buffer binding, which must be
    // instances_.
    const size_t base = b.first * sizeof(Instance);
    auto at = [&](size_t field) { return reinterpret_cast<void*>(base + field); };
    // Four floats starting at centre, so the surface travels in the fourth. It must stay right
    // behind centre in Instance.
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, centre)));
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, right)));
    glVertexAttribPointer(5, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, up)));
    glVertexAttribPointer(6, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, forward)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, size)));
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), at(offsetof(Instance, colour)));
    const Range& r = ranges_[b.mesh];
    // The offset is in bytes, and each index takes 4.
    glDrawElementsInstanced(GL_TRIANGLES, r.count, GL_UNSIGNED_INT, reinterpret_cast<void*>(static_cast<size_t>(r.first) * 4),
                            static_cast<GLsizei>(b.count));
  };
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  for (const Batch& b : batches_)
    if (!b.translucent) draw(b);
  // The sky where nothing opaque stands, behind what is see-through.
  glDepthMask(GL_FALSE);
  sky_.use();
  glBindVertexArray(skyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // The sky had its own vertex array. The array buffer binding is not part of one, so instances_
  // is still bound for the pointers set by the next batches.
  glBindVertexArray(meshVao_);
  // The sky's program was put in use behind the back of draw's tracking, so the tracked value is
  // reset.
  program = 0;
  glEnable(GL_BLEND);
  // Alpha has its own factors so that an opaque target stays opaque: 0.4 drawn over 1 gives 0.4 +
  // 1 x 0.6 = 1.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (const Batch& b : batches_)
    if (b.translucent) draw(b);
  if (!tintData_.empty()) {
    glBindVertexArray(tintVao_);
    glBindBuffer(GL_ARRAY_BUFFER, tintVertices_);
    const GLsizeiptr tintBytes = static_cast<GLsizeiptr>(tintData_.size() * sizeof(TintVertex));
    glBufferData(GL_ARRAY_BUFFER, tintBytes, nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, tintBytes, tintData_.data());
    tint_.use();
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(particleVertices_));
    // The streaks add light: over the sky they burn white.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    // The rest of the shared buffer, from where the particles end. The second pair of factors
    // leaves the target's alpha as it was.
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(particleVertices_), static_cast<GLsizei>(tintData_.size() - particleVertices_));
  }
  // glClear obeys the depth mask too, so leaving it off would keep the next depth clear from
  // working.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(0);
}

// Neither this nor submit clears the target, so the depth buffer must be fresh when a frame
// starts. The order inside matters: eye_ has to be final before the instances are sorted and the
// streaks placed.
void WorldRenderer::draw(const view::View& view, const view::CanvasLayout& layout, int windowHeight,
                         const view::EffectFrame& effects) {

  const view::CameraView& c = view.camera;
  // A clock that jumps back gives 0 and a long pause at most 0.1, so the framing never leaps after
  // a stall.
  const float dt = std::clamp(static_cast<float>(view.clock - lastClock_), 0.0f, 0.1f);
  lastClock_ = view.clock;
  // The share of the remaining gap closed in this frame: a step of 0.02 closes 6% of it, and the
  // longest step 30%.
  const float ease = std::min(1.0f, dt * 3);
  // The view's own camera, used first to measure where the rivals are. Measuring with the shifted
  // one would feed the slide back into itself.
  Mat4 camera = Mat4::lookAlong(v3(c.position), v3(c.forward), v3(c.up));
  // A rival close beside the own runner: the camera slides over to keep both in view.
  const Vec3 side = v3(c.up).cross(v3(c.forward)).normalized();
  float wantShift = 0;
  for (const FigureView& f : view.figures) {
    if (!f.signals.streamed) continue;
    const Vec3 p = camera.transformPoint(v3(f.position));
    // Half of the rival's sideways distance, at most 3: 4 aside asks for 2, 10 aside for 3. If
    // several are in range the last one counts, and with none the camera eases back to the middle.
    if (p.z > -4 && p.z < 30) wantShift = std::clamp(p.x * 0.5f, -3.0f, 3.0f);
  }
  shift_ += (wantShift - shift_) * ease;
  // Seen from the camera's own place the runner covers what comes at it in its lane:
  // with runners on the track the picture is taken from a little higher and a little
  // steeper, which puts the runner lower on the screen and the lane ahead above its head.
  Vec3 forward = v3(c.forward);
  const bool runners = !view.figures.empty();
  if (runners) forward = (forward - v3(c.up) * kLookDown).normalized();
  // The shake is added after the easing, so it shows at full strength and leaves no trace in
  // shift_.
  eye_ = v3(c.position) + side * shift_ + v3(c.up) * (runners ? kRaise : 0.0f) + v3(effects.shake);
  camera = Mat4::lookAlong(eye_, forward, v3(c.up));
  const float aspect = static_cast<float>(layout.width) / static_cast<float>(std::max(1, layout.height));
  // fieldOfView is the full vertical angle in degrees, so dividing by 360 gives half of it in
  // radians: 60 becomes the tangent of 30 degrees, about 0.577.
  const float halfHeight = std::tan(c.fieldOfView * kPi / 360.0f);
  widen_ += (widening(view, camera, halfHeight * aspect) - widen_) * ease;
  // The widening scales the tangent and not the angle, so the picture grows by that exact factor
  // on both axes.
  const Mat4 projection = Mat4::perspective(2 * std::atan(halfHeight * widen_ * effects.widen), aspect, 0.3f, 600.0f);
  // Kept for project and drawLabels, which place texts with the matrix of the last frame drawn.
  viewProjection_ = projection * camera;

  FrameBlock block{};
  std::copy(std::begin(viewProjection_.m), std::end(viewProjection_.m), block.viewProjection);
  const Vec3 sun = Vec3(0.45f, 0.85f, -0.35f).normalized();
  const float frame[4][4] = {{eye_.x, eye_.y, eye_.z, 1},
                             {sun.x, sun.y, sun.z, 0},
                             {kHaze.r / 255.0f, kHaze.g / 255.0f, kHaze.b / 255.0f, 1},
                             {kHazeStart, kHazeDepth, kHazeMost, 0}};
  std::copy(frame[0], frame[0] + 4, block.eye);
  std::copy(frame[1], frame[1] + 4, block.sun);
  std::copy(frame[2], frame[2] + 4, block.haze);
  std::copy(frame[3], frame[3] + 4, block.hazeRange);
  glBindBuffer(GL_UNIFORM_BUFFER, frame_);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, &block);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, frame_);

  // Clearing keeps each list's memory, so later frames seldom have to allocate.
  for (auto& bySurface : opaque_)
    for (auto& lists : bySurface)
      for (auto& list : lists) list.clear();
  translucent_.clear();
  tintData_.clear();
  // Shapes with alpha of 0.99 or more go in as opaque here and the others in the see-through pass
  // below, so each is added once. Those with `figure` set are skipped in all three loops, as
  // figures draws the runners.
  for (const ShapeView& s : view.shapes)
    if (!s.figure && s.colour.a >= 0.99f) shape(s, false);
  for (const ShapeView& s : view.shapes)
    if (!s.figure) shadow(s);
  figures(view);
  for (const ShapeView& s : view.shapes)
    if (!s.figure && s.colour.a < 0.99f) shape(s, true);
  // At right angles to the tilted direction of view, so the squares face the camera as it really
  // looks and not as the view gave it.
  const Vec3 billboardUp = side.cross(forward).normalized();
  particles(effects, side, billboardUp);
  // Must be taken between the two calls: it marks where submit switches from normal blending to
  // added light.
  particleVertices_ = tintData_.size();
  speedLines(view, effects, side, billboardUp, forward);

  // GL counts viewport rows from the bottom, the layout from the top: in a window 1000 high, a top
  // of 100 and a height of 700 give 200.
  glViewport(layout.left, windowHeight - layout.top - layout.height, layout.width, layout.height);
  submit();
}

// A label follows its object, but stays whole inside the screen: at the nearest edge
// when the object is off to the side, at the foot when it is behind the camera.
bool WorldRenderer::project(const view::ViewVec3& at, const view::CanvasLayout& layout, float& x, float& y) const {
  float p[4];
  viewProjection_.apply(v3(at), p);
  // Points behind the camera or almost level with it would divide by a negative or tiny value. x
  // and y are then left unset, so callers must check the result.
  if (p[3] <= 0.1f) return false;
  x = static_cast<float>(layout.left) + (p[0] / p[3] * 0.5f + 0.5f) * static_cast<float>(layout.width);
  // Flipped because clip space points up and pixels count down: 0.5 in a layout 600 high lands 150
  // below its top.
  y = static_cast<float>(layout.top) + (0.5f - p[1] / p[3] * 0.5f) * static_cast<float>(layout.height);
  return true;
}

void WorldRenderer::drawLabels(const view::View& view, const view::CanvasLayout& layout, const TextPainter& text, Overlay& overlay,
                               const view::EffectFrame& effects) {
  const float size = 40 * layout.scale();
  const float left = static_cast<float>(layout.left), top = static_cast<float>(layout.top);
  const float right = left + static_cast<float>(layout.width), bottom = top + static_cast<float>(layout.height);
  const Rect clip{layout.left, layout.top, layout.left + layout.width, layout.top + layout.height};
  for (const ShapeView& s : view.shapes) {
    if (s.label.empty()) continue;
    // Half the shape's height, scaled by its up axis, plus a gap of 0.8 in world units.
    const float above = v3(s.up).length() * s.size.y / 2 + 0.8f;
    float p[4];
    viewProjection_.apply({s.centre.x, s.centre.y + above, s.centre.z}, p);
    float x, y;
    if (p[3] > 0.1f) {
      x = left + (p[0] / p[3] * 0.5f + 0.5f) * static_cast<float>(layout.width);
      y = top + (0.5f - p[1] / p[3] * 0.5f) * static_cast<float>(layout.height);
    } else {
      // Behind the camera the division would mirror the point, so just the sign of the undivided x
      // is used to choose a side.
      x = p[0] < 0 ? left : right;
      y = bottom;
    }
    const float w = text.measure(s.label, size) + size * 0.6f, h = size * 1.3f, gap = size * 0.2f;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a label wider than the screen then lines up on the left. With edges at 0 and 400,
    // a width of 100 and a gap of 4, x stays within 54 to 346.
    x = std::clamp(x, left + w / 2 + gap, std::max(left + w / 2 + gap, right - w / 2 - gap));
    // y is the label's bottom edge, so its full height is added to the upper limit.
    y = std::clamp(y, top + h + gap, std::max(top + h + gap, bottom - gap));
    const Rect box{static_cast<int>(x - w / 2), static_cast<int>(y - h), static_cast<int>(x + w / 2), static_cast<int>(y)};
    overlay.fill(box, argb(150, 20, 24, 32), &clip);
    text.draw(s.label, box, argb(255, 255, 255, 255), size, true, &clip);
  }
  for (const view::FloatingText& t : effects.texts) {
    float x, y;
    // Unlike labels, floating texts are not moved to an edge: they are dropped behind the camera
    // and clipped at the sides.
    if (!project(t.position, layout, x, y)) continue;
    const float tsize = 78 * layout.scale() * t.scale, w = text.measure(t.text, tsize) + tsize;
    const Rect box{static_cast<int>(x - w / 2), static_cast<int>(y - tsize), static_cast<int>(x + w / 2),
                   static_cast<int>(y + tsize * 0.3f)};
    const unsigned alpha = channel(t.colour.a);
    // A darker copy at three quarters of the alpha, drawn first so that the text covers all but
    // its lower right rim.
    text.draw(t.text, box.moved(2, 3), argb(alpha * 3 / 4, 60, 30, 0), tsize, true, &clip);
    text.draw(t.text, box, argb(alpha, channel(t.colour.r), channel(t.colour.g), channel(t.colour.b)), tsize, true, &clip);
  }
  // Queued last and over the whole screen area, so it tints the labels too. Its alpha is 150 at
  // full flash, which leaves the world visible through it.
  if (effects.flash > 0.01f) overlay.fill(clip, argb(static_cast<unsigned>(150 * effects.flash), 255, 70, 50));
}

}  // namespace duelrun::render
