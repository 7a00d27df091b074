// Widget fields by name. A component class that holds interface widgets in fields lists
// them once, inside the class:
//
//   class Tutorial : public engine::Component {
//    public:
//     engine::Ref<engine::Text> DisplayTxt;
//     engine::Ref<engine::Button> NextBtn, BackBtn;
//     DUELRUN_WIDGET_FIELDS(Tutorial, DisplayTxt, NextBtn, BackBtn)
//   };
//
// so that a tool reaches "Tutorial.NextBtn" on any live Tutorial through
// Component::widgetFields(), without knowing the class. A listed field must hold widgets
// (a Ref, a pointer, or an array or vector of them); anything else does not compile.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/ui.h"

namespace duelrun::engine {

template <class W>
concept UiWidget = std::same_as<W, Button> || std::same_as<W, Slider> || std::same_as<W, Toggle> ||
                   std::same_as<W, TextInput> || std::same_as<W, Text> || std::same_as<W, Image> ||
                   std::same_as<W, ScrollView> || std::same_as<W, Panel> || std::same_as<W, Canvas> ||
                   std::same_as<W, UiRect>;

namespace widget_fields_detail {

template <class M>
struct MemberOf;
template <class C, class F>
struct MemberOf<F C::*> {
  using Class = C;
};

template <UiWidget W>
void add(W* w, std::vector<Component*>& out) {
  if (w) out.push_back(w);
}
template <UiWidget W>
void add(const Ref<W>& w, std::vector<Component*>& out) {
  if (W* p = w.get()) out.push_back(p);
}
template <class T, size_t N>
void add(const std::array<T, N>& items, std::vector<Component*>& out) {
  for (const T& item : items) add(item, out);
}
template <class T>
void add(const std::vector<T>& items, std::vector<Component*>& out) {
  for (const T& item : items) add(item, out);
}

}  // namespace widget_fields_detail

// Appends the widgets that field `Member` of `holder` holds now; `holder` must be of the
// member's class.
template <auto Member>
void collectWidgets(const Component& holder, std::vector<Component*>& out) {
  using C = typename widget_fields_detail::MemberOf<decltype(Member)>::Class;
  widget_fields_detail::add(static_cast<const C&>(holder).*Member, out);
}

}  // namespace duelrun::engine

// One WidgetField entry for each field named after the class.
#define DUELRUN_WIDGET_FIELDS(Class, ...)                                                                      \
  ::duelrun::engine::WidgetFields widgetFields() const override {                                             \
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(*this)>, Class>, "the class's own name comes first"); \
    static constexpr ::duelrun::engine::WidgetField kWidgetFields[] = {                                        \
        DUELRUN_WIDGET_FIELDS_EACH_(Class, __VA_ARGS__)};                                                      \
    return {#Class, kWidgetFields};                                                                            \
  }

// Applies the entry to each field in turn (up to 256 fields).
#define DUELRUN_WIDGET_FIELD_(Class, field) \
  ::duelrun::engine::WidgetField{#field, &::duelrun::engine::collectWidgets<&Class::field>},
#define DUELRUN_WIDGET_FIELDS_EACH_(Class, ...) \
  __VA_OPT__(DUELRUN_WIDGET_EXPAND_(DUELRUN_WIDGET_FIELDS_NEXT_(Class, __VA_ARGS__)))
#define DUELRUN_WIDGET_FIELDS_NEXT_(Class, field, ...) \
  DUELRUN_WIDGET_FIELD_(Class, field) __VA_OPT__(DUELRUN_WIDGET_FIELDS_AGAIN_ DUELRUN_WIDGET_PARENS_(Class, __VA_ARGS__))
#define DUELRUN_WIDGET_PARENS_ ()
#define DUELRUN_WIDGET_FIELDS_AGAIN_() DUELRUN_WIDGET_FIELDS_NEXT_
#define DUELRUN_WIDGET_EXPAND_(...) DUELRUN_WIDGET_EXPAND4_(DUELRUN_WIDGET_EXPAND4_(DUELRUN_WIDGET_EXPAND4_(DUELRUN_WIDGET_EXPAND4_(__VA_ARGS__))))
#define DUELRUN_WIDGET_EXPAND4_(...) DUELRUN_WIDGET_EXPAND3_(DUELRUN_WIDGET_EXPAND3_(DUELRUN_WIDGET_EXPAND3_(DUELRUN_WIDGET_EXPAND3_(__VA_ARGS__))))
#define DUELRUN_WIDGET_EXPAND3_(...) DUELRUN_WIDGET_EXPAND2_(DUELRUN_WIDGET_EXPAND2_(DUELRUN_WIDGET_EXPAND2_(DUELRUN_WIDGET_EXPAND2_(__VA_ARGS__))))
#define DUELRUN_WIDGET_EXPAND2_(...) DUELRUN_WIDGET_EXPAND1_(DUELRUN_WIDGET_EXPAND1_(DUELRUN_WIDGET_EXPAND1_(DUELRUN_WIDGET_EXPAND1_(__VA_ARGS__))))
#define DUELRUN_WIDGET_EXPAND1_(...) __VA_ARGS__
