// Two programs: lit boxes for the world (one unit cube, drawn once per shape with its
// placement), and textured quads for the interface (a glyph atlas baked with stb_truetype,
// whose one white texel fills the plain areas). Interface quads gather in one buffer and
// go out in a draw per clip rectangle.
#include "web/flat_painter.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include "view/screen_layers.h"
#include "view/text_layout.h"

namespace duelrun::webapp {

using view::View;
using view::ViewColour;
using view::ViewRect;
using view::WidgetView;

namespace {

constexpr int kAtlas = 1024;
constexpr float kBakeSize = 48;  // pixels a glyph is baked at; drawn scaled
constexpr int kFirst = 32, kCount = 224;  // Latin-1

GLuint compile(GLenum type, const char* text) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

GLuint program(const char* vs, const char* fs) {
  GLuint p = glCreateProgram();
  glAttachShader(p, compile(GL_VERTEX_SHADER, vs));
  glAttachShader(p, compile(GL_FRAGMENT_SHADER, fs));
  glLinkProgram(p);
  return p;
}

// A cube normal lies along one model axis, so uneven scaling changes its length but not its
// direction, and the fragment shader normalises it. vDepth is the clip w, which world()'s
// projection makes the distance along the camera's forward.
const char* kBoxVs = R"(#version 300 es
layout(location=0) in vec3 pos; layout(location=1) in vec3 nrm;
uniform mat4 viewProj; uniform mat4 model;
out vec3 vN; out float vDepth;
void main() { vec4 w = model * vec4(pos, 1.0); gl_Position = viewProj * w; vN = mat3(model) * nrm; vDepth = gl_Position.w; })";
// Light runs from 0.55 on faces turned away to 1.0 on faces towards the light. Haze starts at
// depth 45 and is complete at 215: at 130 the factor is 85 / 170 = 0.5.
const char* kBoxFs = R"(#version 300 es
precision mediump float;
in vec3 vN; in float vDepth; uniform vec4 colour; out vec4 frag;
void main() {
  float light = 0.55 + 0.45 * max(dot(normalize(vN), normalize(vec3(0.4, 1.0, -0.3))), 0.0);
  vec3 haze = vec3(0.78, 0.88, 0.94);
  float f = clamp((vDepth - 45.0) / 170.0, 0.0, 1.0);
  frag = vec4(mix(colour.rgb * light, haze, f), colour.a);
})";
// Maps the 1080 x 1920 reference canvas, y up, to clip space: (540, 960) lands at (0, 0) and
// (1080, 1920) at (1, 1).
const char* kQuadVs = R"(#version 300 es
layout(location=0) in vec2 pos; layout(location=1) in vec2 uv; layout(location=2) in vec4 col;
out vec2 vUv; out vec4 vCol;
void main() { gl_Position = vec4(pos.x / 540.0 - 1.0, pos.y / 960.0 - 1.0, 0.0, 1.0); vUv = uv; vCol = col; })";
// The atlas has one channel, read as coverage that scales alpha. On a white texel it is 1, so the
// vertex colour passes unchanged.
const char* kQuadFs = R"(#version 300 es
precision mediump float;
uniform sampler2D atlas; in vec2 vUv; in vec4 vCol; out vec4 frag;
void main() { frag = vec4(vCol.rgb, vCol.a * texture(atlas, vUv).r); })";

// Eight floats, 32 bytes. The byte offsets 0, 8 and 16 in buildQuads depend on this order.
struct QuadVertex {
  float x, y, u, v, r, g, b, a;
};

struct Face final : view::FontMetrics {
  stbtt_fontinfo info{};
  // info keeps a pointer into these bytes, so they must stay in place and unchanged as long as the
  // metrics are read.
  std::string bytes;
  float unit = 1;  // scale for a size of one pixel
  std::array<stbtt_packedchar, kCount> packed{};
  bool ok = false;
  // Index into packed: 'A' (65) gives 33. A character outside 32 to 255 takes the glyph of '?',
  // index 31.
  int glyph(char32_t c) const { return c >= kFirst && c < kFirst + kCount ? static_cast<int>(c - kFirst) : '?' - kFirst; }
  // Advance for a size of one pixel: a glyph that advances 24 at the bake size of 48 returns 0.5.
  float advance(char32_t c) const override { return packed[static_cast<size_t>(glyph(c))].xadvance / kBakeSize; }
  float kerning(char32_t, char32_t) const override { return 0; }
  float ascender() const override {
    int a, d, g;
    stbtt_GetFontVMetrics(&info, &a, &d, &g);
    return static_cast<float>(a) * unit;
  }
  float descender() const override {
    int a, d, g;
    stbtt_GetFontVMetrics(&info, &a, &d, &g);
    // stb_truetype gives the descent as negative below the baseline, so the sign is turned to
    // return a positive distance.
    return static_cast<float>(-d) * unit;
  }
  float lineHeight() const override {
    int a, d, g;
    stbtt_GetFontVMetrics(&info, &a, &d, &g);
    return static_cast<float>(a - d + g) * unit;
  }
};

float mulChannel(float c, float f) { return std::clamp(c * f, 0.0f, 1.0f); }

}  // namespace

// The GL objects and the pending interface batch. quad() appends to quads, through fill() and
// text(), and flush() draws and empties it.
struct FlatPainter::State {
  GLuint boxProgram = 0, quadProgram = 0;
  GLuint cubeVao = 0, cubeVbo = 0, quadVao = 0, quadVbo = 0, atlas = 0;
  GLint viewProj = -1, model = -1, colour = -1;
  Face faces[2];
  std::vector<QuadVertex> quads;
  float whiteU = 0, whiteV = 0;

  // Packs both faces into one texture, so text of either weight and plain areas can share a draw.
  // A face that is empty or cannot be read is skipped with ok left false, and the other is still
  // baked.
  void bake(std::string regular, std::string bold) {
    std::vector<unsigned char> pixels(static_cast<size_t>(kAtlas) * kAtlas, 0);
    stbtt_pack_context pack;
    // Stride 0 means tightly packed rows. The one texel of padding keeps linear filtering from
    // picking up a neighbouring glyph.
    stbtt_PackBegin(&pack, pixels.data(), kAtlas, kAtlas, 0, 1, nullptr);
    std::string* sources[2] = {&regular, &bold};
    for (int i = 0; i < 2; ++i) {
      Face& f = faces[i];
      f.bytes = std::move(*sources[i]);
      const auto* data = reinterpret_cast<const unsigned char*>(f.bytes.data());
      if (f.bytes.empty() || !stbtt_InitFont(&f.info, data, stbtt_GetFontOffsetForIndex(data, 0))) continue;
      // The em scale matches STBTT_POINT_SIZE below, which also sizes by the em. Another scale
      // here would make line heights disagree with the glyphs.
      f.unit = stbtt_ScaleForMappingEmToPixels(&f.info, 1.0f);
      // Returns 0 when some glyph found no room in the atlas, and the face then counts as not
      // loaded.
      f.ok = stbtt_PackFontRange(&pack, data, 0, STBTT_POINT_SIZE(kBakeSize), kFirst, kCount, f.packed.data()) != 0;
    }
    stbtt_PackEnd(&pack);
    // The last texels stay white for plain areas.
    for (int y = kAtlas - 4; y < kAtlas; ++y)
      for (int x = kAtlas - 4; x < kAtlas; ++x) pixels[static_cast<size_t>(y) * kAtlas + x] = 255;
    // 1022 / 1024 is the middle of the white 4 x 4 block, so linear filtering blends only white
    // texels there.
    whiteU = (kAtlas - 2.0f) / kAtlas;
    whiteV = (kAtlas - 2.0f) / kAtlas;
    glGenTextures(1, &atlas);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlas, kAtlas, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    // The default minifying filter expects mipmaps. None are made, so without this line the
    // texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }

  // Builds 36 vertices, six for each face, as position then normal. Corners are not shared,
  // because each face needs its own flat normal.
  void buildCube() {
    std::vector<float> v;
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& f : n) {
      // Two axes across the face.
      float a[3] = {f[1] != 0 || f[2] != 0 ? 1.0f : 0.0f, f[0] != 0 ? 1.0f : 0.0f, 0};
      if (f[2] != 0) a[0] = 1, a[1] = 0;
      // The cross product of the normal and the first axis. For the +x face, a is (0, 1, 0) and b
      // comes out as (0, 0, 1).
      float b[3] = {f[1] * a[2] - f[2] * a[1], f[2] * a[0] - f[0] * a[2], f[0] * a[1] - f[1] * a[0]};
      const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
      for (const auto& c : corners) {
        // The half puts corners at plus or minus 0.5, giving an edge of 1, so the model matrix can
        // scale by a shape's full size. The first corner of the +x face is (0.5, -0.5, -0.5).
        for (int k = 0; k < 3; ++k) v.push_back(0.5f * (f[k] + c[0] * a[k] + c[1] * b[k]));
        for (int k = 0; k < 3; ++k) v.push_back(f[k]);
      }
    }
    glGenVertexArrays(1, &cubeVao);
    glBindVertexArray(cubeVao);
    glGenBuffers(1, &cubeVbo);
    glBindBuffer(GL_ARRAY_BUFFER, cubeVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
  }

  // The vertex array remembers this buffer and layout. flush() refills the same buffer object, so
  // the pointers need setting only once.
  void buildQuads() {
    glGenVertexArrays(1, &quadVao);
    glBindVertexArray(quadVao);
    glGenBuffers(1, &quadVbo);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
  }

  // A quad on the reference canvas (y up) with texture corners u0,v0 (top left) to u1,v1.
  void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, const ViewColour& c) {
    // Corners clockwise from top left: a, b, d, e. The upper edge y1 takes v0, because atlas rows
    // run downwards while the canvas runs upwards.
    const QuadVertex a{x0, y1, u0, v0, c.r, c.g, c.b, c.a}, b{x1, y1, u1, v0, c.r, c.g, c.b, c.a},
        d{x1, y0, u1, v1, c.r, c.g, c.b, c.a}, e{x0, y0, u0, v1, c.r, c.g, c.b, c.a};
    for (const QuadVertex& q : {a, b, d, a, d, e}) quads.push_back(q);
  }
  // All four corners name the same white point, so the whole area samples full coverage.
  void fill(const ViewRect& r, const ViewColour& c) { quad(r.x, r.y, r.x + r.w, r.y + r.h, whiteU, whiteV, whiteU, whiteV, c); }

  void text(const std::string& utf8, const ViewRect& r, const ViewColour& c, float size, view::TextOptions o) {
    // Bold text falls back to the regular face when the bold one was not baked.
    const Face& face = faces[o.bold && faces[1].ok ? 1 : 0];
    if (!face.ok || utf8.empty()) return;
    const std::u32string chars = view::decodeUtf8(utf8);
    const view::TextLayout layout = view::fitText(chars, r.w, r.h, size, face, o);
    // From baked pixels to drawn size, using the size fitText settled on, which is why the
    // requested one is not used: 24 gives 0.5.
    const float k = layout.size / kBakeSize;
    for (const view::PlacedCharacter& p : view::placeText(layout, r.w, r.h, o.align, face)) {
      const stbtt_packedchar& g = face.packed[static_cast<size_t>(face.glyph(p.c))];
      const float left = r.x + p.x + g.xoff * k, right = r.x + p.x + g.xoff2 * k;
      // The baseline and glyph offsets count downwards from the top of the rectangle, so they are
      // subtracted from its upper edge. With y 100, height 50, baseline 40, k 1 and offsets -30
      // and 0, the glyph spans 140 down to 110.
      const float top = r.y + r.h - (p.baseline + g.yoff * k), bottom = r.y + r.h - (p.baseline + g.yoff2 * k);
      quad(left, bottom, right, top, g.x0 / float(kAtlas), g.y0 / float(kAtlas), g.x1 / float(kAtlas), g.y1 / float(kAtlas), c);
    }
  }

  // Only appends quads, so the order of the fill and text calls is the order of painting: a
  // caption must come after its background. Kinds not handled in the switch go on to the image and
  // text at the end.
  void widget(const WidgetView& w) {
    using K = WidgetView::Kind;
    ViewColour ink = w.textColour;
    if (!w.interactable) ink.a *= 0.5f;
    view::TextOptions caption;
    caption.bold = true;
    view::TextOptions plain;
    plain.bold = w.fontSize >= 60;
    switch (w.kind) {
      case K::Button: {
        if (w.hasImage) {
          ViewColour face = w.imageColour;
          // A held button darkens to 72 percent in colour while its alpha stays, so it is no more
          // see-through.
          if (w.pressed) face = {mulChannel(face.r, 0.72f), mulChannel(face.g, 0.72f), mulChannel(face.b, 0.72f), face.a};
          if (!w.interactable) face.a *= 0.5f;
          fill(w.rect, face);
        }
        if (w.hasText) text(w.text, w.rect, ink, w.fontSize, caption);
        return;
      }
      case K::Slider: {
        // The track is the middle fifth of the height: in a slider 100 high it runs from 40 to 60.
        // The filled part is drawn over it.
        fill({w.rect.x, w.rect.y + w.rect.h * 0.4f, w.rect.w, w.rect.h * 0.2f}, {0.6f, 0.6f, 0.65f, 1});
        fill({w.rect.x, w.rect.y + w.rect.h * 0.4f, w.rect.w * w.sliderValue, w.rect.h * 0.2f}, {0.26f, 0.52f, 0.96f, 1});
        return;
      }
      case K::Toggle: {
        const float side = std::min(w.rect.w, w.rect.h);
        fill({w.rect.x, w.rect.y, side, side}, {0.98f, 0.98f, 0.98f, 1});
        // The mark is half the box's side and starts a quarter in, so it sits centred.
        if (w.toggleOn) fill({w.rect.x + side / 4, w.rect.y + side / 4, side / 2, side / 2}, {0.26f, 0.52f, 0.96f, 1});
        if (w.hasText) {
          view::TextOptions left;
          left.align = view::TextAlign::Left;
          // The label begins 1.3 box sides in: with a side of 50 it starts at 65 and loses 65 of
          // the width.
          text(w.text, {w.rect.x + side * 1.3f, w.rect.y, w.rect.w - side * 1.3f, w.rect.h}, ink, w.fontSize, left);
        }
        return;
      }
      case K::TextInput: {
        // The page's own text field stands over it and shows the text.
        fill(w.rect, {0.98f, 0.98f, 0.98f, 1});
        return;
      }
      case K::Rect:
        return;
      default:
        break;
    }
    if (w.hasImage) {
      ViewRect area = w.rect;
      // A partly filled image keeps its left edge and shrinks from the right: 0.25 of a width of
      // 400 draws 100. A negative amount draws no width.
      if (w.fillAmount < 1) area.w *= std::max(0.0f, w.fillAmount);
      ViewColour c = w.imageColour;
      // A panel that does not cover the whole screen is drawn opaque, whatever alpha its colour
      // has.
      if (w.panel && !view::fullScreen(w.rect)) c.a = 1;
      fill(area, c);
    }
    if (w.hasText) text(w.text, w.rect, ink, w.fontSize, plain);
  }

  // Draws the gathered quads inside one clip rectangle and empties the batch. The quad program,
  // vertex array and atlas must already be bound, as draw() does before its widget loop.
  void flush(const view::CanvasLayout& layout, int canvasHeight, const ViewRect& clip) {
    if (quads.empty()) return;
    const float s = layout.scale();
    const int x = layout.left + static_cast<int>(std::floor(clip.x * s));
    // GL counts rows from the bottom and layout.top from the top. A canvas 2000 high with top 30
    // and height 1920 starts at row 50.
    const int y = canvasHeight - layout.top - layout.height + static_cast<int>(std::floor(clip.y * s));
    // The extra pixel makes up for rounding the origin down. A clip from 10.9 with width 5.9 ends
    // at 16.8, but 10 + 6 would stop at 16.
    glScissor(x, y, static_cast<int>(std::ceil(clip.w * s)) + 1, static_cast<int>(std::ceil(clip.h * s)) + 1);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof(QuadVertex)), quads.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size()));
    quads.clear();
  }

  void world(const View& view, float aspect) {
    glUseProgram(boxProgram);
    glEnable(GL_DEPTH_TEST);
    glBindVertexArray(cubeVao);
    const auto& c = view.camera;
    // Look-at with the camera's forward and up, then a perspective.
    auto norm = [](view::ViewVec3 v) {
      const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      // A vector of length zero becomes +z, which avoids a division by zero.
      return l > 0 ? view::ViewVec3{v.x / l, v.y / l, v.z / l} : view::ViewVec3{0, 0, 1};
    };
    auto cross = [](view::ViewVec3 a, view::ViewVec3 b) {
      return view::ViewVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](view::ViewVec3 a, view::ViewVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const view::ViewVec3 f = norm(c.forward);
    const view::ViewVec3 r = norm(cross(c.up, f));
    // Derived again from f and r, so the three axes are perpendicular even when the camera's up
    // leans towards its forward.
    const view::ViewVec3 u = cross(f, r);
    // The field of view is the full vertical angle in degrees, and dividing by 360 gives the half
    // angle in radians. For 60 degrees t is 1 / tan(30°), about 1.73.
    const float t = 1.0f / std::tan(c.fieldOfView * 3.14159265f / 360.0f);
    const float zn = 0.3f, zf = 400.0f;
    // Column-major: view rows r, u, f (left-handed, +z forward), then projection.
    const float view4[16] = {r.x, u.x, f.x, 0, r.y, u.y, f.y, 0, r.z, u.z, f.z, 0, -dot(r, c.position), -dot(u, c.position), -dot(f, c.position), 1};
    // Depth 0.3 maps to -1 and depth 400 to 1 after the divide. The lone 1 in the third column
    // copies camera depth into w.
    const float proj[16] = {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (zf + zn) / (zf - zn), 1, 0, 0, -2 * zf * zn / (zf - zn), 0};
    float vp[16];
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) {
        float sum = 0;
        // Projection times view, both column-major, so a point is moved into camera space first.
        for (int k = 0; k < 4; ++k) sum += proj[k * 4 + row] * view4[col * 4 + k];
        vp[col * 4 + row] = sum;
      }
    glUniformMatrix4fv(viewProj, 1, GL_FALSE, vp);
    for (const view::ShapeView& s : view.shapes) {
      view::ViewVec3 size = s.size;
      // Every shape is drawn with the cube, so its size is adapted: a plane becomes a slab 0.02
      // thick, a capsule gets its width as depth, and a sphere becomes a cube of its width.
      if (s.kind == view::ShapeView::Kind::Plane) size = {s.size.x, 0.02f, s.size.z};
      if (s.kind == view::ShapeView::Kind::Capsule) size = {s.size.x, s.size.y, s.size.x};
      if (s.kind == view::ShapeView::Kind::Sphere) size = {s.size.x, s.size.x, s.size.x};
      // Each column is one of the shape's axes times its size along that axis, and the last is its
      // centre. This turns and stretches the unit cube in one matrix.
      const float m[16] = {s.right.x * size.x, s.right.y * size.x, s.right.z * size.x, 0,
                           s.up.x * size.y, s.up.y * size.y, s.up.z * size.y, 0,
                           s.forward.x * size.z, s.forward.y * size.z, s.forward.z * size.z, 0,
                           s.centre.x, s.centre.y, s.centre.z, 1};
      glUniformMatrix4fv(model, 1, GL_FALSE, m);
      const ViewColour col = s.figure ? ViewColour{0.95f, 0.45f, 0.2f, 1} : s.colour;
      glUniform4f(colour, col.r, col.g, col.b, col.a);
      glDrawArrays(GL_TRIANGLES, 0, 36);
    }
    // The interface is layered by drawing order alone, so the depth test must be off before its
    // quads are drawn.
    glDisable(GL_DEPTH_TEST);
  }
};

FlatPainter::FlatPainter(std::string regularFont, std::string boldFont) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.boxProgram = program(kBoxVs, kBoxFs);
  s.viewProj = glGetUniformLocation(s.boxProgram, "viewProj");
  s.model = glGetUniformLocation(s.boxProgram, "model");
  s.colour = glGetUniformLocation(s.boxProgram, "colour");
  s.quadProgram = program(kQuadVs, kQuadFs);
  s.buildCube();
  s.buildQuads();
  s.bake(std::move(regularFont), std::move(boldFont));
}

// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
FlatPainter::~FlatPainter() = default;

void FlatPainter::draw(const View& view, const view::CanvasLayout& layout, int canvasWidth, int canvasHeight) {
  State& s = *state_;
  // Clearing obeys the scissor, and the previous frame left it on at its last clip. Without this
  // the bars would not be cleared in full.
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, canvasWidth, canvasHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(layout.left, canvasHeight - layout.top - layout.height, layout.width, layout.height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(layout.left, canvasHeight - layout.top - layout.height, layout.width, layout.height);
  // The second clear is limited by the scissor to the phone screen, so the black bars stay.
  glClearColor(0.36f, 0.62f, 0.88f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The aspect divides by at least 1, so a layout of height 0 causes no division by zero.
  if (!view.shapes.empty()) s.world(view, static_cast<float>(layout.width) / static_cast<float>(std::max(layout.height, 1)));

  glUseProgram(s.quadProgram);
  glBindVertexArray(s.quadVao);
  // The atlas sampler is never set and keeps its default, unit 0, so the texture has to be bound
  // on that unit.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.atlas);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const view::Layers l = view::layers(view);
  const ViewRect screen{0, 0, view::kCanvasWidth, view::kCanvasHeight};
  ViewRect clip = screen;
  for (size_t i : l.order) {
    const WidgetView& w = view.widgets[i];
    const ViewRect& want = w.clip;
    // Quads gathered so far belong to the old clip and must go out before it changes. Neighbouring
    // widgets with equal clips share one draw.
    if (want.x != clip.x || want.y != clip.y || want.w != clip.w || want.h != clip.h || l.dimFirst[i]) {
      s.flush(layout, canvasHeight, clip);
      clip = want;
    }
    if (l.dimFirst[i]) {
      s.fill(screen, {0, 0, 0, view::kDimAlpha});
      // The dimming gets a draw of its own with the whole screen as clip, since the coming
      // widget's clip may be smaller and would cut it off.
      s.flush(layout, canvasHeight, screen);
    }
    s.widget(w);
  }
  // The loop flushes only when something changes, so the last batch is still waiting here.
  s.flush(layout, canvasHeight, clip);
  glDisable(GL_BLEND);
}

}  // namespace duelrun::webapp
