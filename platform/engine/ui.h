// Interface widgets: a rectangle on the reference portrait canvas (1080 x 1920) for
// every widget, and buttons, texts, sliders, toggles, text inputs, scroll views and
// images. Front-ends draw them from the plain-data view; scripts press them.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ref.h"

namespace duelrun::engine {

struct Colour {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(Colour, Colour) = default;
};

// A widget's listeners, called in the order they were added, each as often as it was
// added; removeAll drops every one.
// - A listener added for a component, add(owner, handler), ends when that component is
//   destroyed. The handler is handed the component (a member function serves), so it holds
//   no pointer of its own to it.
// - A listener added alone, add(handler), stays until removeAll; it must hold nothing that
//   can go away before the widget does (values, Ref handles).
// - An invoke calls the listeners that stood when it began, so a listener may change the list;
//   one whose owner is gone by its turn is skipped.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  template <class Owner, class F>
    requires std::derived_from<Owner, Component> && std::invocable<F&, Owner&, Args...>
  void add(Owner& owner, F handler) {
    const Ref<Owner> ref(&owner);
    push({[ref, handler = std::move(handler)](Args... args) mutable {
            if (Owner* o = ref.get()) std::invoke(handler, *o, args...);
          },
          &owner.app(), owner.id()});
  }
  void add(Handler handler) { push({std::move(handler), nullptr, 0}); }
  void removeAll() { listeners_.clear(); }
  size_t size() const {
    return static_cast<size_t>(std::count_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return l.stands(); }));
  }
  void invoke(Args... args) {
    auto copy = listeners_;  // a listener may change the list
    for (auto& l : copy)
      if (l.stands()) l.call(args...);
  }

 private:
  struct Listener {
    Handler call;
    const App* app;  // with id: the owning component, if any
    uint64_t id;
    bool stands() const { return app == nullptr || isAlive(app, id); }
  };
  void push(Listener l) {
    std::erase_if(listeners_, [](const Listener& e) { return !e.stands(); });
    listeners_.push_back(std::move(l));
  }

  std::vector<Listener> listeners_;
};

// Where a widget sits: its anchor on the parent rectangle (0..1 each axis), an
// offset from it in reference pixels and its size. (0.5, 0.5) is the centre.
class UiRect : public Component {
 public:
  Vec2 anchor{0.5f, 0.5f};
  Vec2 offset;
  Vec2 size{100, 100};
  // The rectangle on the reference canvas (bottom-left origin): x, y, w, h.
  struct Rect {
    float x, y, w, h;
    bool contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  };
  Rect screenRect() const;
};

// The root of an interface; its rectangle is the whole reference canvas.
class Canvas : public Component {
 public:
  static constexpr float kWidth = 1080, kHeight = 1920;
  int sortOrder = 0;
};

// Marks an object as a panel (a screen or popup) for traces and front-ends.
class Panel : public Component {};

class Image : public Component {
 public:
  Colour colour;
  std::string sprite;
  float fillAmount = 1;
};

class Text : public Component {
 public:
  std::string text;
  Colour colour{0, 0, 0, 1};
  float fontSize = 48;
};

class Button : public Component {
 public:
  Event<> onClick;
  bool interactable = true;
  // Presses the button: listeners run when it is interactable on an active object.
  bool press();
};

class Slider : public Component {
 public:
  float minValue = 0, maxValue = 1;
  Event<float> onValueChanged;
  float value() const { return value_; }
  // Clamps to the range; listeners run when the value changes.
  void setValue(float v);
  void setValueWithoutNotify(float v);

 private:
  float value_ = 0;
};

class Toggle : public Component {
 public:
  Event<bool> onValueChanged;
  bool isOn() const { return on_; }
  void setIsOn(bool on);
  void setIsOnWithoutNotify(bool on) { on_ = on; }

 private:
  bool on_ = false;
};

class TextInput : public Component {
 public:
  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;
  int characterLimit = 0;  // in characters (code points); 0 = no limit
  bool interactable = true;
  const std::string& text() const { return text_; }
  void setText(std::string t);
  // The player finished typing: sets the text and raises onEndEdit.
  void submit(std::string t);
  bool focused = false;

 private:
  std::string text_;
};

// A scrolling list: its rows are the children of `content`.
class ScrollView : public Component {
 public:
  GameObject* content = nullptr;
  float scrollPosition = 1;  // 1 = top
};

}  // namespace duelrun::engine
