// Implemented by the object tagged "LM" that shortens the runner's actions as the
// run speeds up. No content carries that tag, so the actions keep their base length.
#pragma once

namespace duelrun {

class SlideSpeedSource {
 public:
  virtual ~SlideSpeedSource() = default;
  virtual float SlideAnimationSpeed() const = 0;
};

}  // namespace duelrun
