// The five characters as content draws them: name and colour, by character number - 1.
#pragma once

#include "platform/engine/ui.h"

namespace duelrun::content {

struct CharacterLook {
  const char* name;
  engine::Colour colour;
};

inline constexpr CharacterLook kCharacterLooks[5] = {
    {"Ash", {0.95f, 0.45f, 0.2f, 1}},  {"Lily", {0.9f, 0.35f, 0.7f, 1}}, {"Kai", {0.2f, 0.6f, 0.95f, 1}},
    {"Jen", {0.35f, 0.8f, 0.35f, 1}}, {"Xinja", {0.55f, 0.35f, 0.9f, 1}},
};

}  // namespace duelrun::content
