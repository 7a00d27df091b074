/*
 * Turns a pair of GLSL sources into a linked GL program that one object owns. The constructor
 * compiles the vertex shader, then the fragment shader, and links them; a failed compile or link
 * deletes the GL objects made so far and throws RenderError with the driver's log. A move leaves
 * id 0 behind, which the destructor skips.
 */
#include "render/program.h"

#include <vector>

namespace duelrun::render {

namespace {

// GL's length counts the closing zero byte and is 0 when there is no log. The buffer keeps at
// least one zeroed byte, so a missing log reads as an empty string.
std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> text(static_cast<size_t>(length > 1 ? length : 1));
  glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
  return text.data();
}

GLuint compile(const std::string& name, GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  if (shader == 0) throw RenderError("cannot create the " + name + " shader");
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string log = shaderLog(shader);
    glDeleteShader(shader);
    throw RenderError("the " + name + (kind == GL_VERTEX_SHADER ? " vertex" : " fragment") + " shader does not compile: " + log);
  }
  return shader;
}

}  // namespace

Program::Program(const std::string& name, const char* vertexSource, const char* fragmentSource) {
  const GLuint vertex = compile(name, GL_VERTEX_SHADER, vertexSource);
  GLuint fragment = 0;
  try {
    fragment = compile(name, GL_FRAGMENT_SHADER, fragmentSource);
  } catch (...) {
    // The vertex shader is still a bare id here, which no destructor would free.
    glDeleteShader(vertex);
    throw;
  }
  id_ = glCreateProgram();
  glAttachShader(id_, vertex);
  glAttachShader(id_, fragment);
  glLinkProgram(id_);
  // An attached shader is only marked for deletion; GL frees it when the program goes.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(id_, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(id_, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(static_cast<size_t>(length > 1 ? length : 1));
    glGetProgramInfoLog(id_, static_cast<GLsizei>(text.size()), nullptr, text.data());
    // A throwing constructor gets no destructor call, so the program is deleted by hand.
    glDeleteProgram(id_);
    id_ = 0;
    throw RenderError("the " + name + " program does not link: " + std::string(text.data()));
  }
}

Program::~Program() {
  if (id_) glDeleteProgram(id_);
}

Program& Program::operator=(Program&& o) noexcept {
  if (this != &o) {
    if (id_) glDeleteProgram(id_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

std::string glErrors() {
  std::string out;
  // glGetError hands out one flag a call; the limit ends the loop if errors keep coming.
  for (int i = 0; i < 16; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    const char* name = e == GL_INVALID_ENUM                    ? "GL_INVALID_ENUM"
                       : e == GL_INVALID_VALUE                 ? "GL_INVALID_VALUE"
                       : e == GL_INVALID_OPERATION             ? "GL_INVALID_OPERATION"
                       : e == GL_INVALID_FRAMEBUFFER_OPERATION ? "GL_INVALID_FRAMEBUFFER_OPERATION"
                       : e == GL_OUT_OF_MEMORY                 ? "GL_OUT_OF_MEMORY"
                                                               : "GL error";
    out += (out.empty() ? "" : ", ") + std::string(name);
  }
  return out;
}

}  // namespace duelrun::render
