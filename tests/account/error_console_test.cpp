// Both error console forms, their OK button in and outside the boot scene, and the
// message table's exact texts.
#include "account_test_support.h"
#include "game/scene_index.h"

namespace duelrun::testing {
namespace {

// Every test begins in the boot scene, because SetUp boots the phone first. Tests that need the
// hub build their own phone.
class ErrorConsole : public ::testing::Test {
 protected:
  void SetUp() override { phone.boot(); }
  // Returns null when no object has this path. An object that is found must carry the
  // ErrorFuntions component, because the button is read through it without a further check.
  engine::Button* okOf(const std::string& panelPath) {
    engine::GameObject* panel = phone.app().find(panelPath);
    return panel ? panel->getComponent<ErrorFuntions>()->OK_Btn.get() : nullptr;
  }
  Service service;
  TestPhone phone{service};
};

TEST_F(ErrorConsole, GeneralFormShowsItsMessageAndCanStack) {
  phone.vnm()->OpenErrorConsole("Server Error 120");
  phone.vnm()->OpenErrorConsole("Server Error 100");
  EXPECT_EQ(phone.consoles(), (std::vector<std::string>{"Server Error 120", "Server Error 100"}));
}

TEST_F(ErrorConsole, ConnectionFormStopsTimeAndBlocksEveryOtherConsole) {
  // The text is the same as in the next call, so only the type can explain why nothing opens here.
  phone.vnm()->OpenErrorConsole("Connection error", Vemi_Net_Manager::ErrorTypes::Backend);
  EXPECT_TRUE(phone.consoles().empty()) << "only the Connection type opens the connection form";

  phone.vnm()->OpenErrorConsole("Connection error", Vemi_Net_Manager::ErrorTypes::Connection);
  EXPECT_EQ(phone.app().time().timeScale(), 0);
  engine::GameObject* panel = phone.app().find("Vemi_Console_Error");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->tag(), "Connection_error");

  // With the connection form open, a second connection error and a general one are both dropped,
  // so the list still holds just the first message.
  phone.vnm()->OpenErrorConsole("Unable to find Internet Connection", Vemi_Net_Manager::ErrorTypes::Connection);
  phone.vnm()->OpenErrorConsole("Server Error 080");
  EXPECT_EQ(phone.consoles(), (std::vector<std::string>{"Connection error"}));
}

TEST_F(ErrorConsole, ConnectionOkInTheBootSceneLetsThePlayerTouchAgain) {
  // The label is emptied first, so the text found at the end must have been written by the OK
  // handling and not left over from booting.
  phone.app().find("MC/TTS")->getComponent<engine::Text>()->text = "";
  phone.vnm()->OpenErrorConsole("Unable to find Internet Connection", Vemi_Net_Manager::ErrorTypes::Connection);
  ASSERT_TRUE(okOf("MC/Vemi_Console_Error")->press());
  phone.frames(2);
  EXPECT_EQ(phone.app().time().timeScale(), 1);
  EXPECT_FALSE(phone.shown("Vemi_Console_Error"));
  EXPECT_EQ(phone.app().find("MC/TTS")->getComponent<engine::Text>()->text, " Touch to Start");
  // In the boot scene OK only closes the form and starts time again. The flag stays false because
  // no restart is asked for, unlike in the cases of the next test.
  EXPECT_EQ(phone.vnm()->CleanReset, false);
}

TEST_F(ErrorConsole, OkOutsideTheBootSceneAndTheGeneralOkRestartCleanly) {
  // The fourth combination, the connection form in the boot scene, is left out because there OK
  // does not restart; the test above covers it.
  struct Case {
    bool connectionForm;
    bool inHub;
  };
  for (Case c : {Case{true, true}, Case{false, true}, Case{false, false}}) {
    Service fresh;
    TestPhone p(fresh);
    if (c.inHub)
      p.toHub();
    else
      p.boot();
    // The restart replaces the manager, so this pointer is used only until the frames below run.
    // After them the test asks the phone for the current one.
    Vemi_Net_Manager* before = p.vnm();
    if (c.connectionForm)
      before->OpenErrorConsole("Connection error", Vemi_Net_Manager::ErrorTypes::Connection);
    else
      before->OpenErrorConsole("Server Error 120");
    // Searching by component instead of by path lets one loop serve both forms and both scenes.
    engine::GameObject* panel = nullptr;
    for (auto& o : p.app().objects())
      if (o->getComponent<ErrorFuntions>()) panel = o.get();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->getComponent<ErrorFuntions>()->OK_Btn->press());
    // This has to be read before any frame runs: pressing OK sets the flag on the old manager at
    // once, and the manager found after the restart has it false again.
    EXPECT_TRUE(before->CleanReset);
    p.frames(3);
    EXPECT_EQ(p.app().scenes().active(), kBootScene) << c.connectionForm << c.inHub;
    EXPECT_NE(p.vnm(), nullptr);
    EXPECT_FALSE(p.vnm()->CleanReset) << "a fresh account manager after the restart";
    EXPECT_EQ(p.app().time().timeScale(), 1);
  }
}

TEST_F(ErrorConsole, PanelWithoutItsButtonRestartsAtOnce) {
  // The template's component never gets an OK_Btn, so nobody could press anything to leave the
  // panel.
  phone.app().templates().add("UI/Bare", [](engine::App& a) -> engine::GameObject& {
    auto& o = a.createObject("Bare");
    o.addComponent<ErrorFuntions>();
    return o;
  });
  phone.vnm()->UniversalErrorPanel = "UI/Bare";
  phone.vnm()->OpenErrorConsole("Server Error 120");
  // No button was pressed and no frame has run since the call, so opening the panel alone must
  // have asked for the restart.
  EXPECT_TRUE(phone.vnm()->CleanReset);
}

}  // namespace
}  // namespace duelrun::testing
