// The Irrlicht window the game draws into, with OpenGL or the software renderer.
#include "desktop/window_device.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace duelrun::desktop {

Device openWindow(const WindowSettings& s) {
  irr::SIrrlichtCreationParameters p;
  p.WindowSize = irr::core::dimension2d<irr::u32>(static_cast<irr::u32>(s.width), static_cast<irr::u32>(s.height));
  p.EventReceiver = s.events;
  p.Bits = 32;  // the default 16 bits band the sky and blur translucent panels
  p.Vsync = s.opengl && s.vsync;
  p.LoggingLevel = irr::ELL_WARNING;
  p.DriverType = s.opengl ? irr::video::EDT_OPENGL : irr::video::EDT_BURNINGSVIDEO;
  return Device(irr::createDeviceEx(p));
}

// The child's exit status carries the answer. If opening the window ends the child early with
// exit(1), or a signal kills it, the parent still gets false here instead of ending too.
bool displayOffersOpenGL(int width, int height) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    WindowSettings s;
    s.width = width;
    s.height = height;
    s.opengl = true;
    Device device = openWindow(s);
    // A device alone is not enough: the driver it reports must be OpenGL as well.
    const bool ok = device && device->getVideoDriver() &&
                    device->getVideoDriver()->getDriverType() == irr::video::EDT_OPENGL;
    // _exit skips the exit handlers and unflushed stdio buffers copied from the parent, which
    // would otherwise run or print twice.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // A signal can interrupt the wait, so only EINTR tries again.
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace duelrun::desktop
