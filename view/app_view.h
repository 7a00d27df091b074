// Builds the plain-data view of an App that the window draws: shapes in the world,
// the camera, the interface widgets in draw order and the sounds of the frame.
#pragma once

#include <cstdint>

#include "platform/engine/app.h"
#include "view/view.h"

namespace duelrun::view {

// Reads the App as it stands and drains its started and stopped sounds into the
// view. `pressedWidget` is the object whose button the pointer holds down (0: none).
View buildView(engine::App& app, uint64_t pressedWidget = 0);

// The camera when the scene has none: behind and above the object tagged "Player",
// looking down the track; a fixed view of the origin when there is no runner either.
CameraView followCamera(const engine::App& app);

}  // namespace duelrun::view
