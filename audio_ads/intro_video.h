// Intro_Src plays the logo movie full screen when the boot scene starts; the phone's
// full-screen player holds the game until it ends.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class Intro_Src : public engine::Component {
 public:
  std::string movie = "Ulvar_Logo.mp4";
  bool finished = false;

  engine::Routine streamVideo(std::string video);
  void start() override { startRoutine(streamVideo(movie), "streamVideo"); }
};

}  // namespace duelrun
