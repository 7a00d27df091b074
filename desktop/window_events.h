// Collects what Irrlicht reports between two frames (the left mouse button and the
// pointer, keys going down, typed characters) and hands it over as WindowInput.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <irrlicht.h>

#include "view/canvas_layout.h"
#include "view/view.h"

namespace duelrun::desktop {

using namespace duelrun::view;

class WindowEvents : public irr::IEventReceiver {
 public:
  bool OnEvent(const irr::SEvent& event) override;
  // The frame's input with the pointer on the reference canvas; starts a new frame.
  WindowInput take(const CanvasLayout& layout);

 private:
  bool held_ = false;
  bool pressedSinceTake_ = false;  // a click shorter than a frame still reaches the game
  int x_ = 0, y_ = 0;
  std::set<WindowKey> down_;
  std::vector<WindowKey> pressed_;
  std::string typed_;
};

std::string wideToUtf8(wchar_t c);

}  // namespace duelrun::desktop
