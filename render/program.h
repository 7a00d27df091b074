// Shader programs: compiled and linked from GLSL ES 3.00 sources, with the driver's log
// in the error when either fails.
#pragma once

#include <stdexcept>
#include <string>

#include <GLES3/gl3.h>

namespace duelrun::render {

// The GL context cannot do what the renderer needs; the message says what failed.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Program {
 public:
  Program() = default;
  // Throws RenderError naming `name` and the compiler's or linker's log.
  Program(const std::string& name, const char* vertexSource, const char* fragmentSource);
  ~Program();
  Program(Program&& o) noexcept : id_(o.id_) { o.id_ = 0; }
  Program& operator=(Program&& o) noexcept;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  GLuint id() const { return id_; }
  void use() const { glUseProgram(id_); }
  GLint uniform(const char* name) const { return glGetUniformLocation(id_, name); }

 private:
  GLuint id_ = 0;
};

// Every error GL has recorded since the last call, as "GL_INVALID_ENUM, ..."; "" when none.
std::string glErrors();

}  // namespace duelrun::render
