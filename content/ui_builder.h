// Small builders for interface widgets on the reference portrait canvas (1080 x 1920):
// every widget gets its rectangle, anchored on its parent.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun::content::ui {

using engine::Colour;
using engine::GameObject;
using engine::Vec2;

// Where a widget sits on its parent: anchor (0..1 per axis), offset and size in pixels.
struct Place {
  Vec2 anchor{0.5f, 0.5f};
  Vec2 offset;
  Vec2 size{400, 120};
};

namespace colours {
constexpr Colour kPanel{0.08f, 0.1f, 0.16f, 0.94f};
constexpr Colour kCard{0.16f, 0.19f, 0.28f, 1};
constexpr Colour kButton{0.98f, 0.72f, 0.16f, 1};
constexpr Colour kButtonText{0.1f, 0.08f, 0.05f, 1};
constexpr Colour kText{1, 1, 1, 1};
constexpr Colour kAccent{0.35f, 0.8f, 1, 1};
constexpr Colour kGold{1, 0.82f, 0.2f, 1};
constexpr Colour kLabel{0.72f, 0.76f, 0.84f, 1};
}  // namespace colours

// The in-run stamina bar's centre above the foot of the screen: clear above the house
// banner, which covers the lowest 150 pixels.
constexpr float kStaminaBarY = 230;

// Gives an object its rectangle.
engine::UiRect& rect(GameObject& o, Place place);
// A full-screen panel at the root (a template instantiated under a canvas later).
GameObject& rootPanel(engine::App& app, const std::string& name, Colour colour);
// A canvas root (optionally tagged).
GameObject& canvas(engine::App& app, const std::string& name, const std::string& tag = {});
// A rectangle with an image; a panel also carries the Panel marker.
GameObject& box(engine::App& app, GameObject& parent, const std::string& name, Place place, Colour colour);
// An image drawn as the vector icon NAME in the colour given ("icon:NAME").
GameObject& icon(engine::App& app, GameObject& parent, const std::string& name, const std::string& icon, Place place,
                 Colour colour = colours::kText);
// A button that shows an icon in place of a caption; its "Text" child stays, empty.
engine::Button& iconButton(engine::App& app, GameObject& parent, const std::string& name, const std::string& icon,
                           Place place, Colour colour = colours::kButton);
GameObject& panel(engine::App& app, GameObject& parent, const std::string& name, Place place,
                  Colour colour = colours::kPanel);
engine::Text& text(engine::App& app, GameObject& parent, const std::string& name, const std::string& value, Place place,
                   float fontSize = 48, Colour colour = colours::kText);
// A button whose first child "Text" carries its caption.
engine::Button& button(engine::App& app, GameObject& parent, const std::string& name, const std::string& caption,
                       Place place, Colour colour = colours::kButton);
engine::Slider& slider(engine::App& app, GameObject& parent, const std::string& name, Place place, float minValue,
                       float maxValue);
engine::Toggle& toggle(engine::App& app, GameObject& parent, const std::string& name, Place place);
engine::TextInput& input(engine::App& app, GameObject& parent, const std::string& name, Place place,
                         int characterLimit = 0);

}  // namespace duelrun::content::ui
