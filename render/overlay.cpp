/*
 * Queues flat quads in window pixels and draws them together. A frame goes through begin(), which
 * empties the queue, then fill() and image(), which clip and append through quad(), then flush(),
 * which uploads the vertices and draws them run by run. The queue holds only the GL names of
 * textures, so a texture must stay alive until the flush() that draws it. Constructors and
 * destructors make GL calls too, so the context must be current for them.
 */
#include "render/overlay.h"

#include <algorithm>
#include <cstddef>

#include "render/shader_sources.h"

namespace duelrun::render {

// Rectangles that do not meet give an empty one, never a negative size: x from 0 to 10 clipped to
// 20 to 30 first gives 20 to 10, then 20 to 20.
Rect Rect::clipped(const Rect& o) const {
  Rect r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

Texture::Texture(int width, int height) : width_(width), height_(height) {
  glGenTextures(1, &id_);
  glBindTexture(GL_TEXTURE_2D, id_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Transparent white everywhere, so the edges of a glyph blend towards its own colour.
  const std::vector<uint32_t> blank(static_cast<size_t>(width) * static_cast<size_t>(height), 0x00FFFFFFu);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, blank.data());
}

Texture::~Texture() {
  // Id 0 marks a texture that was default-built or moved from and owns nothing.
  if (id_) glDeleteTextures(1, &id_);
}

// The source gives up its id, or both destructors would delete the same texture.
Texture::Texture(Texture&& o) noexcept : id_(o.id_), width_(o.width_), height_(o.height_) { o.id_ = 0; }

Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    if (id_) glDeleteTextures(1, &id_);
    id_ = o.id_;
    width_ = o.width_;
    height_ = o.height_;
    o.id_ = 0;
  }
  return *this;
}

// The area must lie inside the texture; GL rejects the whole write otherwise. The texture stays
// bound afterwards.
void Texture::write(int x, int y, int w, int h, const uint8_t* rgba) {
  if (!id_ || w <= 0 || h <= 0) return;
  glBindTexture(GL_TEXTURE_2D, id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

Overlay::Overlay()
    : program_("overlay", shaders::kOverlayVert, shaders::kOverlayFrag),
      plain_("plain overlay", shaders::kOverlayVert, shaders::kPlainFrag),
      white_(1, 1) {
  screen_ = program_.uniform("uScreen");
  plainScreen_ = plain_.uniform("uScreen");
  sampler_ = program_.uniform("uTexture");
  // Plain areas are queued under this texture's id, which is how flush() tells them from pictures.
  const uint8_t white[4] = {255, 255, 255, 255};
  white_.write(0, 0, 1, 1, white);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vertices_);
  glGenBuffers(1, &indices_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vertices_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(2);
  // Normalised, so the bytes 0 to 255 reach the shader as 0 to 1.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, colour)));
  // The vertex array remembers this binding, so it is made while `vao_` is bound and flush() need
  // not repeat it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
  glBindVertexArray(0);
}

Overlay::~Overlay() {
  glDeleteBuffers(1, &vertices_);
  glDeleteBuffers(1, &indices_);
  glDeleteVertexArrays(1, &vao_);
}

void Overlay::begin(int windowWidth, int windowHeight) {
  // At least 1, so the shaders are never given a screen size of zero.
  width_ = std::max(1, windowWidth);
  height_ = std::max(1, windowHeight);
  queued_.clear();
  runs_.clear();
}

// Quads extend the current run while the texture stays the same. Textures A, A, B, A make three
// runs of 2, 1 and 1 quads; joining the last A to the first would change what covers what. The
// corners go round from the top left, as the index pattern in flush() expects.
void Overlay::quad(GLuint texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Rgba colour) {
  if (runs_.empty() || runs_.back().texture != texture) runs_.push_back({texture, 0});
  ++runs_.back().quads;
  queued_.push_back({x0, y0, u0, v0, colour});
  queued_.push_back({x1, y0, u1, v0, colour});
  queued_.push_back({x1, y1, u1, v1, colour});
  queued_.push_back({x0, y1, u0, v1, colour});
}

void Overlay::fill(const Rect& r, Rgba colour, const Rect* clip) {
  const Rect c = clip ? r.clipped(*clip) : r;
  if (c.empty() || colour.a == 0) return;
  quad(white_.id(), static_cast<float>(c.x0), static_cast<float>(c.y0), static_cast<float>(c.x1), static_cast<float>(c.y1), 0.5f,
       0.5f, 0.5f, 0.5f, colour);
}

void Overlay::image(const Texture& texture, const Rect& source, int x, int y, Rgba colour, const Rect* clip) {
  if (!texture || source.empty() || colour.a == 0) return;
  Rect at{x, y, x + source.width(), y + source.height()};
  const Rect c = clip ? at.clipped(*clip) : at;
  if (c.empty()) return;
  // Unscaled: the clipped part keeps its texels.
  const float w = static_cast<float>(texture.width()), h = static_cast<float>(texture.height());
  // Whatever the clip cuts off the target is cut off the source too. With a source from x 10 to 20
  // in a texture 100 wide, drawn at 5 and clipped from 8, u runs from 0.13 to 0.20: 7 texels on 7
  // pixels.
  const float u0 = static_cast<float>(source.x0 + (c.x0 - at.x0)) / w, u1 = static_cast<float>(source.x0 + (c.x1 - at.x0)) / w;
  const float v0 = static_cast<float>(source.y0 + (c.y0 - at.y0)) / h, v1 = static_cast<float>(source.y0 + (c.y1 - at.y0)) / h;
  quad(texture.id(), static_cast<float>(c.x0), static_cast<float>(c.y0), static_cast<float>(c.x1), static_cast<float>(c.y1), u0, v0,
       u1, v1, colour);
}

void Overlay::flush() {
  if (queued_.empty()) return;
  const size_t quads = queued_.size() / 4;
  glBindVertexArray(vao_);
  // The index buffer only grows, and holds at least 1024 quads so that small frames do not rebuild
  // it. The second quad's indices are 4, 5, 6, 4, 6, 7.
  if (quads > indexCapacity_) {
    // Every quad has the same pattern of indices, made once for as many as are drawn.
    indexCapacity_ = std::max<size_t>(quads, 1024);
    std::vector<uint32_t> index;
    index.reserve(indexCapacity_ * 6);
    for (uint32_t q = 0; q < indexCapacity_; ++q)
      for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) index.push_back(q * 4 + k);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index.size() * sizeof(uint32_t)), index.data(), GL_DYNAMIC_DRAW);
  }
  glBindBuffer(GL_ARRAY_BUFFER, vertices_);
  // Fresh storage is asked for first, so the driver need not wait for draws that still read the
  // old vertices.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(queued_.size() * sizeof(Vertex)), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(queued_.size() * sizeof(Vertex)), queued_.data());
  glViewport(0, 0, width_, height_);
  // Uniforms belong to the program in use, so each program is made current before its screen size
  // is set.
  plain_.use();
  glUniform2f(plainScreen_, static_cast<float>(width_), static_cast<float>(height_));
  program_.use();
  glUniform2f(screen_, static_cast<float>(width_), static_cast<float>(height_));
  glUniform1i(sampler_, 0);
  glActiveTexture(GL_TEXTURE0);
  GLuint using_ = program_.id();
  // These settings are not put back afterwards, so whatever draws next has to set the state it
  // needs.
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that an opaque target stays opaque: half-transparent over 1 gives
  // 0.5 + 0.5 = 1, where the colour factors would give 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  size_t first = 0;
  for (const Run& run : runs_) {
    const GLuint wanted = run.texture == white_.id() ? plain_.id() : program_.id();
    if (wanted != using_) glUseProgram(using_ = wanted);
    if (wanted == program_.id()) glBindTexture(GL_TEXTURE_2D, run.texture);
    // The offset is in bytes: a run that follows 3 quads starts at 3 * 6 * 4 = 72.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(run.quads * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(first * 6 * sizeof(uint32_t)));
    first += run.quads;
  }
  glBindVertexArray(0);
  // The queue is emptied, so a second flush() without new draws does nothing.
  queued_.clear();
  runs_.clear();
}

}  // namespace duelrun::render
