// A phone logged in on an in-process service and standing in the hub, with the hub's
// controller at hand.
#pragma once

#include "menus/hub.h"
#include "tests/account/account_test_support.h"

namespace duelrun::testing {

// Logs a new phone in through the touch-to-start screen and names it.
inline void launchNamed(TestPhone& phone, const std::string& name) {
  phone.boot();
  phone.app().find("MC/TTS")->getComponent<engine::Button>()->press();
  for (int i = 0; i < 600 && !phone.app().findWithTag("NameEditor"); ++i) phone.frames(1);
  engine::GameObject* editor = phone.app().findWithTag("NameEditor");
  ASSERT_NE(editor, nullptr);
  editor->findChild("Frame/UserinputedName")->getComponent<engine::TextInput>()->submit(name);
  editor->findChild("Frame/Confirm")->getComponent<engine::Button>()->press();
  for (int i = 0; i < 600 && phone.app().findWithTag("NameEditor"); ++i) phone.frames(1);
  phone.frames(5);
}

inline MultiplayerUI& hubOf(TestPhone& phone) { return *phone.app().findObjectOfType<MultiplayerUI>(); }

}  // namespace duelrun::testing
