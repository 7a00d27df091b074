// A browser program's use of the renderer and the sound player, compiled and linked by em++
// to show that both build for WebGL 2 and OpenAL as they are; it is never run.
#include <emscripten/html5.h>

#include <vector>

#include "render/font.h"
#include "render/renderer.h"
#include "sound/sound_player.h"

int main() {
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#canvas", &attributes);
  if (context <= 0) return 1;
  emscripten_webgl_make_context_current(context);
  duelrun::render::FontFace face({duelrun::render::readFontFile("/fonts/DejaVuSans.ttf")});
  duelrun::render::Renderer renderer(face, face);
  duelrun::sound::SoundPlayer sound;
  duelrun::view::View view;
  renderer.draw(view, 540, 960);
  sound.play(view);
  return renderer.readPixels(1, 1).empty() ? 1 : 0;
}
