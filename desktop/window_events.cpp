// Collects what Irrlicht reports between two frames (the left mouse button and the
// pointer, keys going down, typed characters) and hands it over as WindowInput.
#include "desktop/window_events.h"

#include <optional>

namespace duelrun::desktop {

namespace {

std::optional<WindowKey> windowKey(irr::EKEY_CODE k) {
  switch (k) {
    case irr::KEY_LEFT: return WindowKey::Left;
    case irr::KEY_RIGHT: return WindowKey::Right;
    case irr::KEY_UP: return WindowKey::Up;
    case irr::KEY_DOWN: return WindowKey::Down;
    case irr::KEY_SPACE: return WindowKey::Space;
    case irr::KEY_ESCAPE: return WindowKey::Escape;
    case irr::KEY_RETURN: return WindowKey::Enter;
    case irr::KEY_BACK: return WindowKey::Backspace;
    default: return std::nullopt;
  }
}

}  // namespace

std::string wideToUtf8(wchar_t wc) {
  const unsigned long c = static_cast<unsigned long>(wc);
  std::string out;
  auto put = [&](unsigned long v) { out += static_cast<char>(static_cast<unsigned char>(v)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return out;
}

bool WindowEvents::OnEvent(const irr::SEvent& event) {
  if (event.EventType == irr::EET_MOUSE_INPUT_EVENT) {
    const auto& m = event.MouseInput;
    x_ = m.X;
    y_ = m.Y;
    if (m.Event == irr::EMIE_LMOUSE_PRESSED_DOWN) {
      held_ = true;
      pressedSinceTake_ = true;
    }
    if (m.Event == irr::EMIE_LMOUSE_LEFT_UP) held_ = false;
    return true;
  }
  if (event.EventType == irr::EET_KEY_INPUT_EVENT) {
    const auto& k = event.KeyInput;
    const std::optional<WindowKey> key = windowKey(k.Key);
    if (k.PressedDown) {
      // Auto-repeat sends more presses while a key is held: only Backspace repeats.
      if (key && (!down_.count(*key) || *key == WindowKey::Backspace)) pressed_.push_back(*key);
      if (key) down_.insert(*key);
      if (!k.Control && k.Char >= 32 && k.Char != 127 && k.Key != irr::KEY_RETURN) typed_ += wideToUtf8(k.Char);
    } else if (key) {
      down_.erase(*key);
    }
    return true;
  }
  return false;
}

WindowInput WindowEvents::take(const CanvasLayout& layout) {
  WindowInput in;
  in.pointerHeld = held_ || pressedSinceTake_;
  layout.toCanvas(x_, y_, in.pointerX, in.pointerY);
  in.keysPressed = std::move(pressed_);
  in.keysHeld.assign(down_.begin(), down_.end());
  // A key pressed and let go within one frame is still down for that frame.
  for (WindowKey k : in.keysPressed)
    if (!down_.count(k)) in.keysHeld.push_back(k);
  in.typed = std::move(typed_);
  pressed_.clear();
  typed_.clear();
  pressedSinceTake_ = false;
  return in;
}

}  // namespace duelrun::desktop
