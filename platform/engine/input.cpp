/*
 * Moves the current frame into the previous one before storing the new.
 */
#include "platform/engine/input.h"

namespace duelrun::engine {

void Input::sample(const InputFrame& frame) {
  previous_ = std::move(frame_);
  frame_ = frame;
}

}  // namespace duelrun::engine
