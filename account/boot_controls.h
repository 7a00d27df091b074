// BasicsFunctions: the boot scene's touch-to-start with its connectivity gate, and the
// name editor in which a new player chooses a display name.
#pragma once

#include <string>

#include "account/name_editor_errors.h"
#include "platform/engine/app.h"

namespace duelrun {

class BasicsFunctions : public engine::Component, public NameEditorErrors {
 public:
  // The touch-to-start label (starts with a blank), as built and as the connection form's
  // OK puts it back.
  static constexpr const char* kTouchToStart = " Touch to Start";
  static constexpr const char* kWrongInput = "Wrong Input";
  static constexpr const char* kTooLong = "Name cannot be longer than 12 Digits";
  static constexpr const char* kTooShort = "Name cannot be too short";

  engine::Ref<engine::GameObject> TTS_GO;
  engine::Ref<engine::TextInput> UserinputedName;
  engine::Ref<engine::Text> Errortxt;
  engine::Ref<engine::GameObject> ErrorPanel;
  engine::Ref<engine::Button> Retry_Btn;
  DUELRUN_WIDGET_FIELDS(BasicsFunctions, UserinputedName, Errortxt, Retry_Btn)

  void TTS();
  void ManualStart();
  void UpdateName();
  void KeyboardManualOpener();
  void Retry_Func();
  // A name the back-end refused.
  void ShowServiceError(const std::string& message) override;

  void awake() override;

 private:
  void refuse(const std::string& message, bool clearInput);
};

}  // namespace duelrun
