/*
 * Runs the touch-to-start gate and the name editor, both on one component whose widgets are
 * optional and tested before use. TTS probes the connection and then hands over to the account
 * manager's login, or to its connection form. UpdateName checks a typed name here first and passes
 * only an acceptable one to the manager; refusals appear in ErrorPanel until Retry_Func hides it.
 */
#include "account/boot_controls.h"

#include "account/account_manager.h"
#include "account/connectivity_probes.h"
#include "account/error_messages.h"
#include "account/vibration.h"
#include "platform/engine/utf8.h"

namespace duelrun {

namespace {

// Found by tag at each use, and null when no tagged object or component exists, so callers must
// test it.
Vemi_Net_Manager* accountManager(engine::App& app) {
  engine::GameObject* holder = app.findWithTag("VNM");
  return holder ? holder->getComponent<Vemi_Net_Manager>() : nullptr;
}

}  // namespace

void BasicsFunctions::awake() {
  if (ErrorPanel) {
    ErrorPanel->setActive(false);
    if (Retry_Btn) {
      // Leaves Retry_Func as the button's only handler.
      Retry_Btn->onClick.removeAll();
      Retry_Btn->onClick.add(*this, &BasicsFunctions::Retry_Func);
    }
  }
  if (gameObject().tag() == "NameEditor") KeyboardManualOpener();
}

void BasicsFunctions::TTS() {
  // The label stays blank after the touch; on a failed probe, the connection form's OK puts the
  // text back.
  if (TTS_GO)
    if (auto* t = TTS_GO->getComponent<engine::Text>()) t->text.clear();
  startRoutine(ConnectivityProbes::CIC(app(), [this](bool connected) {
    Vemi_Net_Manager* vnm = accountManager(app());
    if (!connected) {
      if (vnm) vnm->OpenErrorConsole(ErrorMessages::kNoInternet, Vemi_Net_Manager::ErrorTypes::Connection);
      return;
    }
    if (vnm) {
      // Shown before the login starts, because the login's outcomes take the panel down.
      vnm->ShowLoadingFunx();
      vnm->LoginAccount();
    }
    // Writes a default only when nothing is stored, so an earlier choice survives.
    if (!app().prefs().hasKey("Vibrate")) app().prefs().setString("Vibrate", "ON");
  }));
}

// Same probe as TTS, but a working connection changes nothing.
void BasicsFunctions::ManualStart() {
  startRoutine(ConnectivityProbes::CIC(app(), [this](bool connected) {
    if (connected) return;
    if (Vemi_Net_Manager* vnm = accountManager(app()))
      vnm->OpenErrorConsole(ErrorMessages::kNoInternet, Vemi_Net_Manager::ErrorTypes::Connection);
  }));
}

void BasicsFunctions::KeyboardManualOpener() {
  if (!UserinputedName) return;
  UserinputedName->focused = true;
  if (!app().device().keyboardOpen) app().device().keyboardOpen = true;
}

void BasicsFunctions::refuse(const std::string& message, bool clearInput) {
  if (ErrorPanel) ErrorPanel->setActive(true);
  if (Errortxt) Errortxt->text = message;
  if (clearInput && UserinputedName) UserinputedName->setText("");
  Vibration::Vibrate(app(), 300);
}

void BasicsFunctions::UpdateName() {
  const std::string name = UserinputedName ? UserinputedName->text() : std::string();
  // A missing input field also ends here, as an empty name. The typed text is left in place.
  if (name.empty() || name == "XXX") {
    refuse(kWrongInput, false);
  } else if (const size_t letters = engine::utf8Length(name); letters >= 5 && letters <= 12) {
    if (Vemi_Net_Manager* vnm = accountManager(app())) vnm->UpdateName(name);
  } else {
    // Only lengths outside 5 to 12 get here: 13 is too long, 4 is too short.
    refuse(letters > 12 ? kTooLong : kTooShort, true);
  }
  app().prefs().setString("Vibrate", "ON");
}

void BasicsFunctions::Retry_Func() {
  if (UserinputedName) UserinputedName->setText("");
  if (ErrorPanel) ErrorPanel->setActive(false);
}

// Unlike refuse, this neither clears the typed name nor vibrates.
void BasicsFunctions::ShowServiceError(const std::string& message) {
  if (ErrorPanel) ErrorPanel->setActive(true);
  if (Errortxt) Errortxt->text = message;
}

}  // namespace duelrun
