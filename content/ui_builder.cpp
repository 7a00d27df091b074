/*
 * Builds interface widgets by stacking small steps: an object is created under its parent, given a
 * rectangle, then given an image, text or control. The larger builders call the smaller ones, so a
 * button is a box with a text child, and an icon button is a button with an icon on top. Builders
 * return either the object or its main component, through which the caller can go on configuring
 * it.
 */
#include "content/ui_builder.h"

#include <algorithm>

namespace duelrun::content::ui {

// Adds a new UiRect and doesn't look for an existing one, so call it once per object.
engine::UiRect& rect(GameObject& o, Place place) {
  auto& r = o.addComponent<engine::UiRect>();
  r.anchor = place.anchor;
  r.offset = place.offset;
  r.size = place.size;
  return r;
}

namespace {

GameObject& placed(engine::App& app, GameObject* parent, const std::string& name, Place place) {
  GameObject& o = app.createObject(name, parent);
  rect(o, place);
  return o;
}

}  // namespace

GameObject& rootPanel(engine::App& app, const std::string& name, Colour colour) {
  // With no parent to size against, the panel takes the full canvas size, centred on its anchor,
  // and so covers the canvas it is later put under.
  GameObject& o = placed(app, nullptr, name, Place{{0.5f, 0.5f}, {}, {engine::Canvas::kWidth, engine::Canvas::kHeight}});
  o.addComponent<engine::Image>().colour = colour;
  o.addComponent<engine::Panel>();
  return o;
}

GameObject& canvas(engine::App& app, const std::string& name, const std::string& tag) {
  GameObject& c = app.createObject(name);
  // An empty tag means the canvas stays untagged, so setTag is not called with an empty name.
  if (!tag.empty()) c.setTag(tag);
  c.addComponent<engine::Canvas>();
  return c;
}

GameObject& box(engine::App& app, GameObject& parent, const std::string& name, Place place, Colour colour) {
  GameObject& o = placed(app, &parent, name, place);
  o.addComponent<engine::Image>().colour = colour;
  return o;
}

GameObject& icon(engine::App& app, GameObject& parent, const std::string& name, const std::string& icon, Place place,
                 Colour colour) {
  GameObject& o = box(app, parent, name, place, colour);
  o.getComponent<engine::Image>()->sprite = "icon:" + icon;
  return o;
}

engine::Button& iconButton(engine::App& app, GameObject& parent, const std::string& name, const std::string& icon,
                           Place place, Colour colour) {
  engine::Button& b = button(app, parent, name, "", place, colour);
  // The icon is a square of 60 percent of the shorter side, so it fits wide and tall buttons
  // alike: 200 by 120 gives 72.
  const float side = std::min(place.size.x, place.size.y) * 0.6f;
  // The ui:: prefix is needed because the parameter named icon hides the function.
  ui::icon(app, b.gameObject(), "Icon", icon, Place{{0.5f, 0.5f}, {}, {side, side}}, colours::kButtonText);
  return b;
}

GameObject& panel(engine::App& app, GameObject& parent, const std::string& name, Place place, Colour colour) {
  GameObject& o = box(app, parent, name, place, colour);
  o.addComponent<engine::Panel>();
  return o;
}

engine::Text& text(engine::App& app, GameObject& parent, const std::string& name, const std::string& value, Place place,
                   float fontSize, Colour colour) {
  GameObject& o = placed(app, &parent, name, place);
  auto& t = o.addComponent<engine::Text>();
  t.text = value;
  t.fontSize = fontSize;
  t.colour = colour;
  return t;
}

engine::Button& button(engine::App& app, GameObject& parent, const std::string& name, const std::string& caption,
                       Place place, Colour colour) {
  GameObject& o = box(app, parent, name, place, colour);
  // The caption spans the whole button and is created even for an empty string, so "Text" is the
  // first child for iconButton too, ahead of its "Icon".
  text(app, o, "Text", caption, Place{{0.5f, 0.5f}, {}, place.size}, 48, colours::kButtonText);
  return o.addComponent<engine::Button>();
}

engine::Slider& slider(engine::App& app, GameObject& parent, const std::string& name, Place place, float minValue,
                       float maxValue) {
  // A slider gets a rectangle but no image of its own; a plain box would add one.
  GameObject& o = placed(app, &parent, name, place);
  auto& s = o.addComponent<engine::Slider>();
  s.minValue = minValue;
  s.maxValue = maxValue;
  return s;
}

engine::Toggle& toggle(engine::App& app, GameObject& parent, const std::string& name, Place place) {
  return placed(app, &parent, name, place).addComponent<engine::Toggle>();
}

engine::TextInput& input(engine::App& app, GameObject& parent, const std::string& name, Place place,
                         int characterLimit) {
  GameObject& o = box(app, parent, name, place, Colour{1, 1, 1, 1});
  auto& t = o.addComponent<engine::TextInput>();
  t.characterLimit = characterLimit;
  return t;
}

}  // namespace duelrun::content::ui
