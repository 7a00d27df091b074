// The Irrlicht window the game draws into, with OpenGL or the software renderer.
#pragma once

#include <memory>

#include <irrlicht.h>

namespace duelrun::desktop {

struct DeviceCloser {
  void operator()(irr::IrrlichtDevice* d) const {
    if (d) d->drop();
  }
};
using Device = std::unique_ptr<irr::IrrlichtDevice, DeviceCloser>;

struct WindowSettings {
  int width = 540, height = 960;  // pixels
  bool opengl = false;            // false: Irrlicht's software renderer
  bool vsync = false;             // OpenGL only
  irr::IEventReceiver* events = nullptr;
};

// Null when the display cannot give the window.
Device openWindow(const WindowSettings& settings);

// Whether the display gives an OpenGL window. Asked in a child process, because a
// display without GLX can end the process that asks: call it before any thread starts.
bool displayOffersOpenGL(int width, int height);

}  // namespace duelrun::desktop
