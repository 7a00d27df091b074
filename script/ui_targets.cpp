/*
 * Resolves a script's target text to live interface objects and acts on one of them. applyCommand
 * strips a match number, picks that match from findTargets and looks for the widget its verb
 * needs, throwing ScriptError when a step fails. findTargets walks child names for a target under
 * "MC" and searches component fields for one with a dot.
 */
#include "script/ui_targets.h"

#include <charconv>
#include <string_view>

namespace duelrun::script {

namespace {

using engine::GameObject;

// "Component.field": the widgets held in that field of every live component of that class
// (on active objects, in creation order), as the class lists its widget fields.
void collectField(engine::App& app, std::string_view component, std::string_view field, std::vector<GameObject*>& out) {
  std::vector<engine::Component*> held;
  for (auto& o : app.objects()) {
    if (!o->activeInHierarchy()) continue;
    for (auto& c : o->components()) {
      if (c->destroyPending()) continue;
      const engine::WidgetFields fields = c->widgetFields();
      if (fields.component != component) continue;
      for (const engine::WidgetField& f : fields.fields)
        if (f.name == field) f.collect(*c, held);
    }
  }
  for (engine::Component* w : held) out.push_back(&w->gameObject());
}

// Siblings may share a name and each is followed, so one path can give several matches. Activity
// is tested on the object reached, since activeInHierarchy takes its parents into account. With no
// parts, as for the target "MC", the canvas itself is the match.
void collectPath(GameObject& from, const std::vector<std::string>& parts, size_t at, std::vector<GameObject*>& out) {
  if (at == parts.size()) {
    if (from.activeInHierarchy()) out.push_back(&from);
    return;
  }
  for (GameObject* child : from.children())
    if (child->name() == parts[at] && !child->destroyPending()) collectPath(*child, parts, at + 1, out);
}

}  // namespace

std::vector<GameObject*> findTargets(engine::App& app, const std::string& target) {
  std::vector<GameObject*> out;
  if (target.rfind("MC/", 0) == 0 || target == "MC") {
    std::vector<std::string> parts;
    // 3 is the length of "MC/". "MC/Popup/OK" gives "Popup" and "OK", while a trailing slash adds
    // an empty part that matches a child with an empty name.
    size_t start = 3;
    while (start <= target.size() && target != "MC") {
      size_t slash = target.find('/', start);
      parts.push_back(target.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    for (GameObject* canvas : app.findAllWithTag("MC")) collectPath(*canvas, parts, 0, out);
    return out;
  }
  // A target of neither form leaves the list empty, which applyCommand reports as unknown.
  if (const size_t dot = target.find('.'); dot != std::string::npos)
    collectField(app, std::string_view(target).substr(0, dot), std::string_view(target).substr(dot + 1), out);
  return out;
}

void applyCommand(engine::App& app, const Action& a, const std::string& scriptName) {
  auto fail = [&](const std::string& why) {
    throw ScriptError(scriptName + ":" + std::to_string(a.line) + ": " + why);
  };
  // These verbs carry no arguments, so they must return before args.at(0).
  if (a.verb == "pause" || a.verb == "resume") {
    app.setPaused(a.verb == "pause");
    return;
  }
  std::string target = a.args.at(0);
  size_t pick = 1;
  // "MC/Popup/OK#2" becomes the path "MC/Popup/OK" with pick 2; without a "#" the first match is
  // taken. "#", "#0" and "#2x" are refused.
  if (auto hash = target.rfind('#'); hash != std::string::npos) {
    const std::string k = target.substr(hash + 1);
    auto [ptr, ec] = std::from_chars(k.data(), k.data() + k.size(), pick);
    if (ec != std::errc() || ptr != k.data() + k.size() || pick == 0) fail("bad match number in \"" + target + "\"");
    target.resize(hash);
  }
  const auto found = findTargets(app, target);
  // pick counts from 1, and fail throws, so pick - 1 is a valid index below.
  if (found.size() < pick) fail("unknown target \"" + a.args[0] + "\"");
  GameObject& o = *found[pick - 1];
  if (a.verb == "button") {
    auto* button = o.getComponent<engine::Button>();
    if (!button) fail("\"" + a.args[0] + "\" is not a button");
    // A button that refuses the press is logged and the script goes on, whereas a wrong target
    // ends it with an exception.
    if (!button->press()) app.log().warning("script line ", a.line, ": button ", a.args[0], " is not interactable");
  } else if (a.verb == "type") {
    auto* input = o.getComponent<engine::TextInput>();
    if (!input) fail("\"" + a.args[0] + "\" is not a text input");
    input->submit(a.text);
  } else if (a.verb == "slider") {
    auto* slider = o.getComponent<engine::Slider>();
    if (!slider) fail("\"" + a.args[0] + "\" is not a slider");
    slider->setValue(std::stof(a.args[1]));
  } else if (a.verb == "toggle") {
    auto* toggle = o.getComponent<engine::Toggle>();
    if (!toggle) fail("\"" + a.args[0] + "\" is not a toggle");
    toggle->setIsOn(a.args[1] == "on");
  }
}

std::vector<std::string> shownPanels(engine::App& app) {
  std::vector<std::string> out;
  for (auto& o : app.objects())
    if (!o->destroyPending() && o->activeInHierarchy() && o->getComponent<engine::Panel>()) out.push_back(o->name());
  return out;
}

}  // namespace duelrun::script
