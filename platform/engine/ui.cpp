/*
 * Places widgets on the reference canvas and applies input to them. The setters store the new
 * value before invoking their event, so a listener that reads the widget sees the new state, and a
 * value equal to the current one raises no change event.
 */
#include "platform/engine/ui.h"

#include "platform/engine/app.h"
#include "platform/engine/utf8.h"

namespace duelrun::engine {

UiRect::Rect UiRect::screenRect() const {
  Rect parent{0, 0, Canvas::kWidth, Canvas::kHeight};
  GameObject* p = gameObject().parent();
  // A parent that holds a Canvas or has no UiRect ends the recursion with the full canvas as
  // parent rectangle.
  if (p && !p->getComponent<Canvas>())
    if (auto* pr = p->getComponent<UiRect>()) parent = pr->screenRect();
  // Anchor (0.5, 0.5), zero offset and size 100 x 100 on the bare canvas give centre (540, 960),
  // so the rectangle starts at (490, 910).
  const float cx = parent.x + parent.w * anchor.x + offset.x;
  const float cy = parent.y + parent.h * anchor.y + offset.y;
  return {cx - size.x / 2, cy - size.y / 2, size.x, size.y};
}

bool Button::press() {
  if (!interactable || !gameObject().activeInHierarchy()) return false;
  onClick.invoke();
  return true;
}

void Slider::setValue(float v) {
  v = clampf(v, minValue, maxValue);
  if (v == value_) return;
  value_ = v;
  onValueChanged.invoke(value_);
}

void Slider::setValueWithoutNotify(float v) { value_ = clampf(v, minValue, maxValue); }

void Toggle::setIsOn(bool on) {
  if (on == on_) return;
  on_ = on;
  onValueChanged.invoke(on_);
}

void TextInput::setText(std::string t) {
  if (characterLimit > 0) t = utf8Prefix(t, static_cast<size_t>(characterLimit));
  if (t == text_) return;
  text_ = std::move(t);
  onValueChanged.invoke(text_);
}

void TextInput::submit(std::string t) {
  setText(std::move(t));
  focused = false;
  // Raised even when the text did not change.
  onEndEdit.invoke(text_);
}

}  // namespace duelrun::engine
