/*
 * Each frame the pilot first notes new error consoles, then hands over to one step chosen by the
 * active scene: boot, hub or endless run. The steps keep no script of what comes next; they look
 * at what is on screen, act on it if they can, and otherwise return to try again on the next
 * frame. Flags record what has already been done, so a successful press is not repeated. The hub
 * step also waits for an account update, which arrives through a subscription made as soon as the
 * account manager exists. Once the goal is reached only the consoles are still watched.
 */
#include "sim/flow_pilot.h"

#include "account/account_manager.h"
#include "account/boot_controls.h"
#include "account/error_console.h"
#include "game/scene_index.h"
#include "menus/hub.h"
#include "runner/endless_interface.h"

namespace duelrun::sim {

namespace {

// Gives false for a missing or inactive button as well as for a refused press, so callers can
// store the result in a flag and simply retry while it is false.
bool press(engine::Button* b) { return b && b->gameObject().activeInHierarchy() && b->press(); }

// The first match in the order of the component list wins; null if there is none, which press()
// accepts.
engine::Button* buttonNamed(engine::GameObject& root, const std::string& name) {
  for (auto* b : root.getComponentsInChildren<engine::Button>())
    if (b->gameObject().name() == name) return b;
  return nullptr;
}

}  // namespace

void FlowPilot::watchConsoles(engine::App& app) {
  // A console is recorded once per object id, with the text it had when first seen; later changes
  // to that text are not picked up. One without its ErrorValue is not marked as seen, so it can
  // still be recorded later.
  for (auto& o : app.objects())
    if (auto* console = o->getComponent<ErrorFuntions>(); console && o->activeInHierarchy() && console->ErrorValue)
      if (consolesSeen_.insert(o->id()).second) shown_.push_back(console->ErrorValue->text);
}

void FlowPilot::frame(engine::App& app) {
  watchConsoles(app);
  if (done_) return;
  Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(app).get();
  if (vnm && !subscribed_) {
    // Set before subscribing so that later frames do not add a second handler.
    subscribed_ = true;
    // The account manager may outlive the pilot: the handler holds only the flag, weakly.
    vnm->Updates.subscribe(this, [seen = std::weak_ptr<bool>(dataSeen_)](Vemi_Net_Manager&) {
      if (auto flag = seen.lock()) *flag = true;
    });
  }
  switch (app.scenes().active()) {
    case kBootScene: boot(app); break;
    case kHubScene: hub(app); break;
    case kEndlessScene: run(app); break;
    default: break;
  }
}

void FlowPilot::boot(engine::App& app) {
  if (!touched_) {
    // An object counts only if it is active, has TTS_GO set and carries a button that accepts the
    // press; otherwise touched_ stays false and the search is repeated next frame.
    for (auto& o : app.objects())
      if (auto* b = o->getComponent<BasicsFunctions>(); b && b->TTS_GO && o->activeInHierarchy())
        if (press(o->getComponent<engine::Button>())) {
          touched_ = true;
          return;
        }
  }
}

void FlowPilot::hub(engine::App& app) {
  // A new account chooses its name first (the editor opens over the hub).
  if (engine::GameObject* editor = app.findWithTag("NameEditor"); editor && !named_) {
    // The name is submitted before Confirm is pressed. If the press fails, named_ stays false and
    // both are done again next frame; nothing else in the hub is touched meanwhile.
    if (auto* controls = editor->getComponent<BasicsFunctions>(); controls && controls->UserinputedName) {
      controls->UserinputedName->submit(name_);
      named_ = press(buttonNamed(*editor, "Confirm"));
    }
    return;
  }
  MultiplayerUI* menu = app.findObjectOfType<MultiplayerUI>();
  if (!menu) return;
  if (menu->PrivacyPolicy_Panel && menu->PrivacyPolicy_Panel->activeInHierarchy()) {
    // The result is not kept: as long as the panel stays active, the next frame presses again.
    press(menu->PP_AcceptBtn.get());
    return;
  }
  Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(app).get();
  // started_ stops a second press while the hub is still the active scene. The name is checked
  // too, because an update can have arrived while the account still has an empty or "XXX" name.
  if (started_ || !*dataSeen_ || !vnm || vnm->Player_Name.empty() || vnm->Player_Name == "XXX") return;
  // After Confirm the editor can still be open; wait for it to go.
  if (app.findWithTag("NameEditor")) return;
  // The character and the opening balance are set before the press that starts the run. Should
  // that press fail, the next frame just writes them again.
  app.prefs().setInt("Selected_Character", character_);
  report_.coinsBefore = vnm->Coins;
  if (goal_ == Goal::Hub) {
    done_ = started_ = true;
    return;
  }
  started_ = press(menu->Endless_btn.get());
}

void FlowPilot::run(engine::App& app) {
  IngameUIManager* screen = app.findObjectOfType<IngameUIManager>();
  if (!screen || !screen->RewardPanel || !screen->RewardPanel->activeInHierarchy()) return;
  // atoi reads "120" as 120 and gives 0 for text that does not start with a number.
  if (engine::GameObject* value = screen->RewardPanel->findChild("Panel/Normal/Coins/CoinsValue"))
    if (auto* t = value->getComponent<engine::Text>()) report_.earned = std::atoi(t->text.c_str());
  if (screen->Stars)
    if (auto* animator = screen->Stars->getComponent<engine::Animator>()) report_.stars = animator->getInteger("Stars");
  if (Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(app).get()) {
    report_.coinsAfter = vnm->Coins;
    vnm->Updates.unsubscribe(this);
  }
  // If OK cannot be pressed yet, done_ stays false and the panel is read again next frame,
  // overwriting the same report fields.
  done_ = press(buttonNamed(*screen->RewardPanel, "OK"));
}

}  // namespace duelrun::sim
