// The flat layers over the world in window pixels (origin top-left, y down): plain
// areas and unscaled pictures from textures, clipped on the CPU to a rectangle,
// gathered into one vertex stream and drawn in order, one call per run of one texture.
#pragma once

#include <cstdint>
#include <vector>

#include <GLES3/gl3.h>

#include "render/program.h"

namespace duelrun::render {

struct Rgba {
  uint8_t r = 255, g = 255, b = 255, a = 255;
};
// The order Irrlicht's SColor takes, so colours read as before: alpha first.
constexpr Rgba argb(unsigned a, unsigned r, unsigned g, unsigned b) {
  return Rgba{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}

// Window pixels [x0, x1) x [y0, y1).
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  Rect moved(int dx, int dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
  Rect clipped(const Rect& o) const;
};

// An RGBA texture the overlay can draw from, nearest-sampled.
class Texture {
 public:
  Texture() = default;
  Texture(int width, int height);  // transparent white
  ~Texture();
  Texture(Texture&& o) noexcept;
  Texture& operator=(Texture&& o) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Writes `rgba` (w x h, rows top down, 4 bytes a pixel) at (x, y).
  void write(int x, int y, int w, int h, const uint8_t* rgba);
  GLuint id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  GLuint id_ = 0;
  int width_ = 0, height_ = 0;
};

class Overlay {
 public:
  Overlay();
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Starts a frame's layer on a window of that size; draws are queued until flush().
  void begin(int windowWidth, int windowHeight);
  void fill(const Rect& r, Rgba colour, const Rect* clip = nullptr);
  // `source` of `texture` at (x, y), unscaled, in `colour`.
  void image(const Texture& texture, const Rect& source, int x, int y, Rgba colour, const Rect* clip = nullptr);
  // Draws everything queued, in order, blended over what is there.
  void flush();

 private:
  struct Vertex {
    float x, y, u, v;
    Rgba colour;
  };
  void quad(GLuint texture, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Rgba colour);

  Program program_, plain_;  // pictures; plain areas, which read no texture
  GLint screen_ = -1, sampler_ = -1, plainScreen_ = -1;
  GLuint vao_ = 0, vertices_ = 0, indices_ = 0;
  size_t indexCapacity_ = 0;  // quads the index buffer holds
  Texture white_;
  int width_ = 1, height_ = 1;
  std::vector<Vertex> queued_;
  struct Run {
    GLuint texture;
    size_t quads;
  };
  std::vector<Run> runs_;
};

}  // namespace duelrun::render
