// From launch to the hub: touch to start behind its connectivity gate, the name editor's
// messages, the waiting screen's tips and watchdog.
#include "account/boot_controls.h"
#include "account/waiting_screen.h"
#include "game/scene_index.h"
#include "hub_rig.h"

namespace duelrun::testing {
namespace {

// Each launch test builds its own Service and puts one or two TestPhones on it, so accounts carry
// over between phones of one test but not between tests. Those that go past the boot screen by
// hand boot the phone, press the MC/TTS button and step frames until the wanted scene or object
// appears, giving up after 600 frames. Here a new account's name must reach both the account
// manager and the hub, with 150 coins to start.
TEST(Launch, ANewPhoneTouchesToStartNamesItselfAndReachesTheHub) {
  Service service;
  TestPhone phone(service);
  launchNamed(phone, "Speedy");
  EXPECT_EQ(phone.app().scenes().active(), kHubScene);
  EXPECT_EQ(phone.vnm()->Player_Name, "Speedy");
  EXPECT_EQ(phone.app().prefs().getString("Vibrate"), "ON");
  EXPECT_EQ(hubOf(phone).Player_name_text->text, "Speedy");
  EXPECT_EQ(hubOf(phone).Coins_value_text->text, "150");
}

// The first phone is destroyed before the second is built, but the service keeps its account. Both
// are built without a phone number of their own, so the second is recognised and no name editor
// appears.
TEST(Launch, AKnownPhoneGoesStraightToItsRecord) {
  Service service;
  { TestPhone first(service); launchNamed(first, "Repeat1"); }
  TestPhone again(service);
  again.boot();
  again.app().find("MC/TTS")->getComponent<engine::Button>()->press();
  for (int i = 0; i < 600 && again.app().scenes().active() != kHubScene; ++i) again.frames(1);
  // The hub scene becomes active before the account's record has filled it, so a few more frames
  // run before the name is read.
  again.frames(10);
  EXPECT_EQ(again.app().findWithTag("NameEditor"), nullptr);
  EXPECT_EQ(hubOf(again).Player_name_text->text, "Repeat1");
}

TEST(Launch, AnOutdatedClientStaysOnTheBootScreen) {
  Service service("1.06");
  { TestPhone first(service); launchNamed(first, "OldPhone"); }
  TestPhone again(service);
  again.boot();
  again.app().find("MC/TTS")->getComponent<engine::Button>()->press();
  // A fixed wait, since the test checks that something does not happen and there is no event to
  // loop for.
  again.run(2);
  EXPECT_EQ(again.app().scenes().active(), kBootScene);
  EXPECT_TRUE(again.shown("MC/ClientExpireUI"));
}

TEST(Launch, WithoutAConnectionTouchToStartShowsTheConsoleAndDoesNotLogIn) {
  Service service;
  TestPhone phone(service);
  // Cut before the boot, so the touch already meets a phone without a connection.
  phone.web().set_connected(false);
  phone.boot();
  phone.app().find("MC/TTS")->getComponent<engine::Button>()->press();
  phone.run(1);
  EXPECT_EQ(phone.consoles(), std::vector<std::string>{"Unable to find Internet Connection"});
  // No login call at all: the gate stops the request itself, rather than reporting one that
  // failed. The missing Vibrate key, which a completed launch sets to ON, shows that the touch
  // went no further.
  EXPECT_EQ(phone.faults().calls(BackendOperation::LoginWithDeviceId), 0);
  EXPECT_FALSE(phone.app().prefs().hasKey("Vibrate"));
  EXPECT_FLOAT_EQ(static_cast<float>(phone.app().time().timeScale()), 0);
}

TEST(Launch, NameEntryMessages) {
  struct Case {
    std::string name;
    const char* message;  // nullptr: sent to the back-end
    // Whether the message also empties the input: a name of the wrong length is removed, while an
    // empty one or XXX is left as typed.
    bool cleared;
  } cases[] = {
      {"", BasicsFunctions::kWrongInput, false},     {"XXX", BasicsFunctions::kWrongInput, false},
      {"Abcd", BasicsFunctions::kTooShort, true},    {"Abcde", nullptr, false},
      {"Abcdefghijkl", nullptr, false},              {"Abcdefghijklm", BasicsFunctions::kTooLong, true},
      // Lengths are counted in letters, whatever their UTF-8 bytes.
      {"\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80", nullptr, false},  // Александр, 18 bytes
      {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89", nullptr, false},  // ÉÉÉÉÉÉÉ, 14 bytes
      {"\xF0\x9F\x8F\x83\xF0\x9F\x8F\x83Run", nullptr, false},  // two 4-byte runners and "Run"
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", BasicsFunctions::kTooShort, true},  // Иван: 4 letters, 8 bytes
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       BasicsFunctions::kTooLong, true},  // 13 letters
  };
  // A fresh service and phone for each case, because an accepted name leaves an account behind and
  // the next boot would skip the editor. The accepted lengths run from 5 to 12 letters: Abcd fails
  // with 4 and the 13-letter name fails too. XXX is also short but gets the wrong-input message,
  // so that check comes before the length.
  for (const Case& c : cases) {
    Service service;
    TestPhone phone(service);
    phone.boot();
    phone.app().find("MC/TTS")->getComponent<engine::Button>()->press();
    for (int i = 0; i < 600 && !phone.app().findWithTag("NameEditor"); ++i) phone.frames(1);
    engine::GameObject* editor = phone.app().findWithTag("NameEditor");
    ASSERT_NE(editor, nullptr);
    auto& controls = *editor->getComponent<BasicsFunctions>();
    EXPECT_TRUE(controls.UserinputedName->focused);
    EXPECT_TRUE(phone.app().device().keyboardOpen);
    phone.app().prefs().setString("Vibrate", "ON");
    controls.UserinputedName->setText(c.name);
    controls.UpdateName();
    phone.run(1);
    if (c.message) {
      EXPECT_TRUE(controls.ErrorPanel->activeInHierarchy()) << c.name;
      EXPECT_EQ(controls.Errortxt->text, c.message) << c.name;
      // The empty name is the exception to cleared: its field is empty whether or not the editor
      // touched it.
      EXPECT_EQ(controls.UserinputedName->text().empty(), c.cleared || c.name.empty()) << c.name;
      // Asserted first because back() on an empty list is undefined.
      ASSERT_FALSE(phone.app().device().vibrations().empty());
      EXPECT_EQ(phone.app().device().vibrations().back().milliseconds, 300);
      controls.Retry_Func();
      EXPECT_FALSE(controls.ErrorPanel->activeInHierarchy());
    } else {
      EXPECT_EQ(phone.app().findWithTag("NameEditor"), nullptr) << c.name << " was accepted";
      EXPECT_EQ(phone.vnm()->Player_Name, c.name);
    }
    EXPECT_EQ(phone.app().prefs().getString("Vibrate"), "ON");
  }
}

TEST(Launch, ATakenNameShowsTheServicesMessage) {
  Service service;
  { TestPhone first(service, 1); launchNamed(first, "Twinned"); }
  // The numbers 1 and 2 make these different phones, so the second one is new to the service and
  // is asked for a name.
  TestPhone second(service, 2);
  second.boot();
  second.app().find("MC/TTS")->getComponent<engine::Button>()->press();
  for (int i = 0; i < 600 && !second.app().findWithTag("NameEditor"); ++i) second.frames(1);
  auto& controls = *second.app().findWithTag("NameEditor")->getComponent<BasicsFunctions>();
  controls.UserinputedName->setText("Twinned");
  controls.UpdateName();
  second.run(1);
  EXPECT_TRUE(controls.ErrorPanel->activeInHierarchy());
  // The text comes from the service, so the test requires only that there is one. The editor must
  // stay for another try.
  EXPECT_FALSE(controls.Errortxt->text.empty());
  EXPECT_NE(second.app().findWithTag("NameEditor"), nullptr);
}

TEST(Launch, TheWaitingScreenTipsThenCautionsThenRestarts) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  phone.vnm()->ShowLoadingFunx();
  phone.frames(1);
  auto* waiting = phone.app().findObjectOfType<ErrorEater>();
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->Title->text, "Tips: ");
  const std::vector<std::string> tips(std::begin(ErrorEater::kTips), std::end(ErrorEater::kTips));
  // Any of the tips may be picked, so the test checks membership and not a particular text.
  EXPECT_NE(std::find(tips.begin(), tips.end(), waiting->Description->text), tips.end());
  int dancers = 0;
  for (auto* d : waiting->gameObject().findChild("Dances")->children()) dancers += d->activeSelf() ? 1 : 0;
  EXPECT_EQ(dancers, 1);
  // The waits add up: still tips at 20.5 s, caution at 21.5 s, the same manager at 29.5 s and a
  // new one at 31 s. The last two lie on either side of the 30 s restart.
  phone.run(20.5);
  EXPECT_EQ(waiting->Title->text, "Tips: ");
  phone.run(1);
  EXPECT_EQ(waiting->Title->text, "Caution");
  // The id is kept instead of a pointer, since the restart replaces the manager and a pointer to
  // the old one could not be compared meaningfully.
  const uint64_t first = phone.vnm()->id();
  phone.run(8);
  EXPECT_EQ(phone.vnm()->id(), first);
  phone.run(1.5);
  EXPECT_NE(phone.vnm()->id(), first) << "the watchdog's clean restart at 30 s made a fresh account manager";
}

}  // namespace
}  // namespace duelrun::testing
