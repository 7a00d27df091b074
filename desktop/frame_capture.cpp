// The picture of the frame being drawn, for screenshots.
//
// Irrlicht's OpenGL screenshot reads the front buffer, which a virtual display (and
// many compositors) leaves empty; the frame is read from the back buffer instead,
// before the swap. The software renderer's own screenshot reads its back buffer.
#include "desktop/frame_capture.h"

#include <cstring>
#include <vector>

#include <GL/gl.h>

namespace duelrun::desktop {

irr::video::IImage* captureFrame(irr::video::IVideoDriver* driver) {
  if (driver->getDriverType() != irr::video::EDT_OPENGL) {
    // The software renderer keeps the alpha of what it blended last; the window shows none.
    irr::video::IImage* image = driver->createScreenShot();
    if (image && image->getColorFormat() == irr::video::ECF_A8R8G8B8) {
      auto* data = static_cast<irr::u8*>(image->lock());
      const irr::core::dimension2du size = image->getDimension();
      for (irr::u32 y = 0; y < size.Height; ++y)
        for (irr::u32 x = 0; x < size.Width; ++x) data[static_cast<size_t>(y) * image->getPitch() + x * 4 + 3] = 255;
      image->unlock();
    }
    return image;
  }
  const irr::core::dimension2du size = driver->getScreenSize();
  if (size.Width == 0 || size.Height == 0) return nullptr;
  const size_t row = static_cast<size_t>(size.Width) * 4;
  std::vector<irr::u8> pixels(row * size.Height);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(size.Width), static_cast<GLsizei>(size.Height), GL_BGRA, GL_UNSIGNED_BYTE,
               pixels.data());
  if (glGetError() != GL_NO_ERROR) return nullptr;
  irr::video::IImage* image = driver->createImage(irr::video::ECF_A8R8G8B8, size);
  if (!image) return nullptr;
  auto* out = static_cast<irr::u8*>(image->lock());
  const irr::u32 pitch = image->getPitch();
  // OpenGL's rows run bottom up; the window shows no alpha.
  for (irr::u32 y = 0; y < size.Height; ++y) {
    irr::u8* to = out + static_cast<size_t>(y) * pitch;
    std::memcpy(to, pixels.data() + static_cast<size_t>(size.Height - 1 - y) * row, row);
    for (irr::u32 x = 0; x < size.Width; ++x) to[x * 4 + 3] = 255;
  }
  image->unlock();
  return image;
}

}  // namespace duelrun::desktop
