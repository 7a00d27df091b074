// The picture of the frame being drawn, for screenshots, with either renderer.
#pragma once

#include <irrlicht.h>

namespace duelrun::desktop {

// Reads the frame drawn since beginScene, before endScene shows it; the caller drops
// the image. Null when the driver cannot read it.
irr::video::IImage* captureFrame(irr::video::IVideoDriver* driver);

}  // namespace duelrun::desktop
