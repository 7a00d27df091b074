#include "script/ui_targets.h"

#include <charconv>
#include <functional>
#include <map>

#include "account/boot_controls.h"
#include "menus/hub.h"
#include "runner/endless_interface.h"

namespace duelrun::script {

namespace {

using engine::GameObject;
using FieldFinder = std::function<std::vector<GameObject*>(engine::App&)>;

// The widget fields of live components that scripts can name, "Component.field".

// Widgets held in fields: raw pointers or handles.
template <class W>
W* widget(W* w) {
  return w;
}
template <class W>
W* widget(const engine::Ref<W>& w) {
  return w.get();
}

template <class C, class Field>
std::pair<std::string, FieldFinder> held(const char* component, const char* name, Field C::*member) {
  return {std::string(component) + "." + name, [member](engine::App& app) {
            std::vector<GameObject*> out;
            for (auto& o : app.objects())
              if (o->activeInHierarchy())
                for (C* c : o->getComponents<C>())
                  if (auto* w = widget(c->*member)) out.push_back(&w->gameObject());
            return out;
          }};
}

#define DUELRUN_FIELD(Class, field) held(#Class, #field, &Class::field)

const std::map<std::string, FieldFinder>& fieldTargets() {
  static const std::map<std::string, FieldFinder> kFields = {
      DUELRUN_FIELD(MultiplayerUI, Setting_btn),      DUELRUN_FIELD(MultiplayerUI, Globalrank_btn),
      DUELRUN_FIELD(MultiplayerUI, Quickmatch_btn),   DUELRUN_FIELD(MultiplayerUI, Character_selection_btn),
      DUELRUN_FIELD(MultiplayerUI, Profile_btn),      DUELRUN_FIELD(MultiplayerUI, play_with_friend_btn),
      DUELRUN_FIELD(MultiplayerUI, Endless_btn),      DUELRUN_FIELD(MultiplayerUI, Exit_btn),
      DUELRUN_FIELD(MultiplayerUI, Add_friend_btn),   DUELRUN_FIELD(MultiplayerUI, ShareApplication),
      DUELRUN_FIELD(MultiplayerUI, SettingExitBtn),   DUELRUN_FIELD(MultiplayerUI, ExitGR),
      DUELRUN_FIELD(MultiplayerUI, ExitPlayerProfile), DUELRUN_FIELD(MultiplayerUI, CharacterSelectionExitBtn),
      DUELRUN_FIELD(MultiplayerUI, MasterVolume),     DUELRUN_FIELD(MultiplayerUI, SfxVolume),
      DUELRUN_FIELD(MultiplayerUI, Vibration_),       DUELRUN_FIELD(MultiplayerUI, Add_Btn),
      DUELRUN_FIELD(MultiplayerUI, AddFriend_Exit_Btn), DUELRUN_FIELD(MultiplayerUI, Friend_Id_Text),
      DUELRUN_FIELD(MultiplayerUI, Response_Ok_Btn),  DUELRUN_FIELD(MultiplayerUI, Close_friendlist_btn),
      DUELRUN_FIELD(MultiplayerUI, Friend_btn),       DUELRUN_FIELD(MultiplayerUI, Requestsbtn),
      DUELRUN_FIELD(MultiplayerUI, Yes),              DUELRUN_FIELD(MultiplayerUI, No),
      DUELRUN_FIELD(MultiplayerUI, PP_AcceptBtn),     DUELRUN_FIELD(MultiplayerUI, PP_Decline),
      DUELRUN_FIELD(IngameUIManager, PauseBtn),       DUELRUN_FIELD(IngameUIManager, SettingBtn),
      DUELRUN_FIELD(IngameUIManager, SettingExit_Btn), DUELRUN_FIELD(IngameUIManager, MasterVol),
      DUELRUN_FIELD(IngameUIManager, SfxVol),         DUELRUN_FIELD(BasicsFunctions, UserinputedName),
      DUELRUN_FIELD(BasicsFunctions, Retry_Btn),
  };
  return kFields;
}

#undef DUELRUN_FIELD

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
  auto it = fieldTargets().find(target);
  if (it != fieldTargets().end()) out = it->second(app);
  return out;
}

void applyCommand(engine::App& app, const Action& a, const std::string& scriptName) {
  auto fail = [&](const std::string& why) {
    throw ScriptError(scriptName + ":" + std::to_string(a.line) + ": " + why);
  };
  if (a.verb == "pause" || a.verb == "resume") {
    app.setPaused(a.verb == "pause");
    return;
  }
  std::string target = a.args.at(0);
  size_t pick = 1;
  if (auto hash = target.rfind('#'); hash != std::string::npos) {
    const std::string k = target.substr(hash + 1);
    auto [ptr, ec] = std::from_chars(k.data(), k.data() + k.size(), pick);
    if (ec != std::errc() || ptr != k.data() + k.size() || pick == 0) fail("bad match number in \"" + target + "\"");
    target.resize(hash);
  }
  const auto found = findTargets(app, target);
  if (found.size() < pick) fail("unknown target \"" + a.args[0] + "\"");
  GameObject& o = *found[pick - 1];
  if (a.verb == "button") {
    auto* button = o.getComponent<engine::Button>();
    if (!button) fail("\"" + a.args[0] + "\" is not a button");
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
