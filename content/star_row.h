// The reward panel's stars: shows as many of its star images as the animation integer
// "Stars" says (the star animation of the reward panel).
#pragma once

#include "platform/engine/app.h"

namespace duelrun::content {

class StarRow : public engine::Component {
 public:
  void update() override {
    auto* animator = getComponent<engine::Animator>();
    const int stars = animator ? animator->getInteger("Stars") : 0;
    for (size_t i = 0; i < gameObject().children().size(); ++i)
      gameObject().child(i)->setActive(static_cast<int>(i) < stars);
  }
};

}  // namespace duelrun::content
