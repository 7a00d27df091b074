// Scripts: parsing and its errors, the frames a script's touches take, and the interface
// actions on their targets.
#include <gtest/gtest.h>

#include <array>

#include "platform/engine/app.h"
#include "platform/engine/ui.h"
#include "script/script.h"
#include "script/script_player.h"
#include "script/ui_targets.h"

namespace duelrun::script {
namespace {

// Feeds short script texts to parseScript and checks both the sections it returns and the errors
// it throws. The parsed actions then go one of two ways: ScriptPlayer turns them into input frame
// by frame, or applyCommand acts at once on the widgets of a small App, ignoring their times. Two
// fixtures build that App, one with widgets reached by tag and path, the other with components
// whose fields name their widgets. The source name "s" goes to the parser and to applyCommand
// alike, so errors from either start with "s:" and the line number.
TEST(Script, BadLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"0.5 swipe left\nx swipe right\n", "s:2:"},
      {"0.5 swipe sideways\n", "s:1:"},
      {"# comment\n\n1 jump\n", "s:3:"},
      {"1 touch begin 10\n", "s:1:"},
      {"1 tap now\n", "s:1:"},
      {"at scene two\n", "s:1:"},
      {"-1 tap\n", "s:1:"},
      {"1\n", "s:1:"},
  };
  for (const Case& c : cases) {
    try {
      parseScript(c.text, "s");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
}

TEST(Script, ErrorsEchoWhatIsNotPrintableEscaped) {
  // The literal "\x9b" "2J" is split because a hex escape takes every hex digit after it and would
  // swallow the 2. The bytes c2 9b are well-formed UTF-8 but encode a control character, so they
  // are escaped, as is the cut-off sequence e2 82, while the é of "café" passes unchanged.
  struct Case {
    std::string text;
    std::string said;  // part of the message
  } cases[] = {
      {"0.5 \033[31m\001\377 tap\n", "s:1: unknown action \"\\x1b[31m\\x01\\xff\""},
      {"\x9b" "2J tap\n", "s:1: \"\\x9b" "2J\" is not a time"},
      {"0.5 \xc2\x9b tap\n", "\\xc2\\x9b"},
      {"0.5 caf\xc3\xa9 tap\n", "unknown action \"caf\xc3\xa9\""},
      {"0.5 \xe2\x82 tap\n", "\\xe2\\x82"},
  };
  for (const auto& c : cases) {
    try {
      parseScript(c.text, "s");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScriptError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.said), std::string::npos) << message;
      for (const char ch : message) {
        // Where char is signed, the bytes of é are negative and would fail the 0x20 comparison
        // without this cast.
        const auto byte = static_cast<unsigned char>(ch);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << "a control byte is echoed: " << message;
      }
    }
  }
}

TEST(Script, SectionsSortAndCountFromTheirScene) {
  auto sections = parseScript("2 tap\n1 swipe up # jump\nat scene 2\n0.5 space\n0 tap\n", "s");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].actions[0].verb, "swipe");
  EXPECT_EQ(sections[0].actions[0].line, 2);
  EXPECT_EQ(sections[1].scene, 2);
  EXPECT_EQ(sections[1].actions[0].verb, "tap");

  ScriptPlayer player(std::move(sections));
  // Scene 2 finishes loading at the end of frame 178: its section starts with frame 179.
  std::vector<std::string> seen;
  for (int k = 0; k < 300; ++k) {
    const double t = k / 60.0;
    // Must come before frame() for the same k, so that the section's time 0 falls on this frame:
    // its tap starts at 179 and its space, 0.5 s or 30 frames later, at 209.
    if (k == 179) player.sceneOpened(2);
    auto in = player.frame(t);
    if (!in.touches.empty() && in.touches[0].phase == engine::TouchPhase::Began) seen.push_back("touch@" + std::to_string(k));
    if (in.keysHeld.count(engine::Key::Space)) seen.push_back("space@" + std::to_string(k));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"touch@60", "touch@120", "touch@179", "space@209"}));
}

TEST(Script, TouchActionsWaitForTheGestureBefore) {
  ScriptPlayer player(parseScript("0 swipe right\n0 tap\n", "s"));
  std::vector<engine::TouchPhase> phases;
  for (int k = 0; k < 8; ++k) {
    auto in = player.frame(k / 60.0);
    // Canceled stands here for a frame without touches.
    phases.push_back(in.touches.empty() ? engine::TouchPhase::Canceled : in.touches[0].phase);
  }
  using P = engine::TouchPhase;
  // Both actions are due at time 0. The swipe takes frames 0 to 3, so the tap is held back to
  // frames 4 and 5.
  EXPECT_EQ(phases, (std::vector<P>{P::Began, P::Moved, P::Moved, P::Ended, P::Began, P::Ended, P::Canceled,
                                    P::Canceled}));
}

TEST(Script, TypeKeepsTheBlanksOfItsText) {
  auto sections = parseScript("1 type MC/Name/Input  Mister  X   # the name\n", "s");
  ASSERT_EQ(sections[0].actions.size(), 1u);
  EXPECT_EQ(sections[0].actions[0].args, std::vector<std::string>{"MC/Name/Input"});
  // One blank ends the target and is dropped; the second blank before "Mister" and the three
  // before the # belong to the text.
  EXPECT_EQ(sections[0].actions[0].text, " Mister  X   ");
}

// A canvas tagged "MC" with two popups of the same name, each with an OK button.
struct Popups {
  Popups() : app(engine::AppConfig{}) {
    app.declareTag("MC");
    engine::GameObject& canvas = app.createObject("Canvas");
    canvas.setTag("MC");
    for (int i = 0; i < 2; ++i) {
      engine::GameObject& popup = app.createObject("Popup", &canvas);
      popup.addComponent<engine::Panel>();
      engine::GameObject& ok = app.createObject("OK", &popup);
      // The handler keeps a pointer to this fixture, so the fixture must stay where it was built.
      ok.addComponent<engine::Button>().onClick.add([this, i] { pressed.push_back(i); });
    }
    engine::GameObject& volume = app.createObject("Volume", &canvas);
    volume.addComponent<engine::Slider>().minValue = -80;
    volume.getComponent<engine::Slider>()->maxValue = 0;
    app.createObject("Vibrate", &canvas).addComponent<engine::Toggle>();
    app.createObject("Name", &canvas).addComponent<engine::TextInput>();
  }
  void run(const std::string& line) {
    const auto sections = parseScript(line, "s");
    for (auto& a : sections[0].actions) applyCommand(app, a, "s");
  }
  engine::App app;
  std::vector<int> pressed;
};

TEST(Script, InterfaceActionsFindTheirTargets) {
  Popups p;
  // Paths start from the tag "MC", not the object name "Canvas". Without a number the first match
  // is taken; #2 counts from one and picks the second popup's button.
  p.run("0 button MC/Popup/OK\n0 button MC/Popup/OK#2\n0 slider MC/Volume -20\n0 toggle MC/Vibrate on\n");
  p.run("0 type MC/Name Runner 1\n");
  EXPECT_EQ(p.pressed, (std::vector<int>{0, 1}));
  EXPECT_FLOAT_EQ(p.app.find("Canvas/Volume")->getComponent<engine::Slider>()->value(), -20);
  EXPECT_TRUE(p.app.find("Canvas/Vibrate")->getComponent<engine::Toggle>()->isOn());
  EXPECT_EQ(p.app.find("Canvas/Name")->getComponent<engine::TextInput>()->text(), "Runner 1");
  EXPECT_EQ(shownPanels(p.app), (std::vector<std::string>{"Popup", "Popup"}));
}

TEST(Script, UnknownOrWrongTargetsNameTheLine) {
  for (const char* line : {"\n2 button MC/Nothing\n", "\n2 button MC/Popup/OK#3\n", "\n2 slider MC/Popup/OK 1\n",
                           "\n2 button Nobody.field\n"}) {
    Popups p;
    try {
      p.run(line);
      ADD_FAILURE() << line;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("s:2:", 0), 0u) << e.what();
    }
  }
}

// Components that list their widget fields: a Ref, a raw pointer, an array of Refs, and a
// field that holds no widget; a subclass that keeps its base's list.
class Dialog : public engine::Component {
 public:
  engine::Ref<engine::Button> Ok;
  engine::Button* Cancel = nullptr;
  std::array<engine::Ref<engine::Toggle>, 2> Options;
  engine::Ref<engine::GameObject> Frame;
  DUELRUN_WIDGET_FIELDS(Dialog, Ok, Cancel, Options)
};
// Inherits the list made for Dialog, so its widgets are found as "Dialog.Ok", not "WideDialog.Ok".
class WideDialog : public Dialog {};

struct Dialogs {
  Dialogs() : app(engine::AppConfig{}) {
    for (int i = 0; i < 3; ++i) {
      engine::GameObject& o = app.createObject("Dialog" + std::to_string(i));
      Dialog& d = i == 2 ? o.addComponent<WideDialog>() : o.addComponent<Dialog>();
      // Set to a live object, so that "Dialog.Frame" fails for not being listed rather than for
      // being empty.
      d.Frame = &o;
      d.Ok = &widget<engine::Button>(o, "Ok");
      d.Ok->onClick.add([this, i] { pressed.push_back("ok" + std::to_string(i)); });
      d.Cancel = &widget<engine::Button>(o, "Cancel");
      d.Cancel->onClick.add([this, i] { pressed.push_back("cancel" + std::to_string(i)); });
      for (auto& option : d.Options) option = &widget<engine::Toggle>(o, "Option");
      dialogs.push_back(&d);
    }
  }
  template <class W>
  W& widget(engine::GameObject& parent, const std::string& name) {
    return app.createObject(name, &parent).addComponent<W>();
  }
  void run(const std::string& lines) {
    const auto sections = parseScript(lines, "s");
    for (auto& a : sections[0].actions) applyCommand(app, a, "s");
  }
  engine::App app;
  std::vector<Dialog*> dialogs;
  std::vector<std::string> pressed;
};

TEST(Script, ComponentFieldsNameTheWidgetsOfLiveComponentsInCreationOrder) {
  Dialogs d;
  // Matches are numbered across dialogs and, within one, in array order: with two options each, #3
  // and #4 belong to the second dialog, so #4 is its Options[1].
  d.run("0 button Dialog.Ok\n0 button Dialog.Cancel#2\n0 button Dialog.Ok#3\n0 toggle Dialog.Options#4 on\n");
  EXPECT_EQ(d.pressed, (std::vector<std::string>{"ok0", "cancel1", "ok2"}));
  EXPECT_FALSE(d.dialogs[1]->Options[0]->isOn());
  EXPECT_TRUE(d.dialogs[1]->Options[1]->isOn()) << "an array field holds its widgets in order";
  EXPECT_EQ(findTargets(d.app, "Dialog.Options").size(), 6u);

  // A hidden dialog and a destroyed button drop out of the matches.
  d.dialogs[0]->gameObject().setActive(false);
  d.app.destroy(&d.dialogs[1]->Ok->gameObject());
  d.app.frame(0);
  d.pressed.clear();
  d.run("0 button Dialog.Ok\n");
  // With the first dialog hidden and the second's Ok destroyed, the third dialog's button becomes
  // match one.
  EXPECT_EQ(d.pressed, std::vector<std::string>{"ok2"});
  EXPECT_EQ(findTargets(d.app, "Dialog.Ok").size(), 1u);
}

TEST(Script, ComponentFieldsThatNameNoLiveWidgetAreUnknownTargets) {
  // Dialog.Ok has three matches, so #4 is one too many. Empty names on either side of the dot and
  // the longer "Okay" must not match either.
  for (const char* line : {"\n2 button Dialog.Frame\n", "\n2 button Dialog.Ok#4\n", "\n2 button WideDialog.Ok\n",
                           "\n2 button Dialog.\n", "\n2 button .Ok\n", "\n2 button Dialog.Okay\n"}) {
    SCOPED_TRACE(line);
    Dialogs d;
    try {
      d.run(line);
      ADD_FAILURE() << "accepted";
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("s:2: unknown target", 0), 0u) << e.what();
    }
    EXPECT_TRUE(d.pressed.empty());
  }
}

}  // namespace
}  // namespace duelrun::script
