/*
 * Builds the account and match panels out of UI widgets and registers each builder as a named
 * template with the app. The helpers at the top fix a common look (dimmed full-screen root, light
 * centred frame, dark text, blue buttons), and the builders above the registration function
 * compose them into object trees. Where a panel has a component, the builder adds it to the root
 * and hands it pointers to widgets in the same tree. Other code may reach widgets by child index,
 * so the order in which children are created is part of each panel's layout.
 */
#include "content/account_panels.h"

#include <string>

#include "account/boot_controls.h"
#include "account/error_console.h"
#include "account/waiting_screen.h"
#include "content/characters.h"
#include "content/tuning.h"
#include "content/ui_builder.h"
#include "content/friends_screen.h"
#include "net/friend_chat.h"
#include "net/match_manager.h"
#include "runner/game_mode.h"
#include "platform/engine/app.h"

namespace duelrun::content {
namespace {

using engine::App;
using engine::GameObject;

// The account panels' own look: dark text on light frames, centred.
engine::UiRect& rect(GameObject& o, engine::Vec2 anchor, engine::Vec2 offset, engine::Vec2 size) {
  return ui::rect(o, ui::Place{anchor, offset, size});
}

// A full-screen panel with a dimmed backdrop.
GameObject& panel(App& app, const std::string& name, float alpha) { return ui::rootPanel(app, name, {0, 0, 0, alpha}); }

// Centred with no offset, so an offset from the frame's middle and one from the root's middle mean
// the same point.
GameObject& frame(App& app, GameObject& parent, engine::Vec2 size) {
  return ui::box(app, parent, "Frame", ui::Place{{0.5f, 0.5f}, {}, size}, {0.95f, 0.95f, 0.97f, 1});
}

engine::Text& text(App& app, GameObject& parent, const std::string& name, const std::string& value, engine::Vec2 offset,
                   engine::Vec2 size, float fontSize = 48) {
  return ui::text(app, parent, name, value, ui::Place{{0.5f, 0.5f}, offset, size}, fontSize, {0, 0, 0, 1});
}

engine::Button& button(App& app, GameObject& parent, const std::string& name, const std::string& label,
                       engine::Vec2 offset) {
  auto& b = ui::button(app, parent, name, label, ui::Place{{0.5f, 0.5f}, offset, {360, 120}}, {0.2f, 0.55f, 0.95f, 1});
  // Relies on the label being the first child of the button's object and carrying a Text; the
  // pointer is used unchecked, so a change to that layout in the UI builder breaks every button
  // made here.
  b.gameObject().child(0)->getComponent<engine::Text>()->colour = {1, 1, 1, 1};
  return b;
}

// Both console forms: Frame (child 0) holds the message (child 0) and OK (child 1).
GameObject& console(App& app, const std::string& name, const char* tag) {
  GameObject& root = panel(app, name, 0.6f);
  // A null tag leaves the root untagged, as for the universal error panel; the connection panel
  // passes "Connection_error" and can be told apart by it.
  if (tag) root.setTag(tag);
  GameObject& f = frame(app, root, {900, 600});
  // The message must be created before the OK button, since creation order gives them child
  // indices 0 and 1.
  auto& message = text(app, f, "ErrorValue", "", {0, 80}, {820, 300});
  auto& ok = button(app, f, "OK", "OK", {0, -200});
  auto& functions = root.addComponent<ErrorFuntions>();
  functions.ErrorValue = &message;
  functions.OK_Btn = &ok;
  return root;
}

// The loading panel carries the waiting screen: a tip or caution and one of five dancers.
GameObject& loadingPanel(App& app) {
  GameObject& root = panel(app, "LoadingPanel", 0.5f);
  text(app, root, "Loading", "Loading...", {}, {600, 120}).colour = {1, 1, 1, 1};
  auto& waiting = root.addComponent<ErrorEater>();
  waiting.Title = &text(app, root, "Title", "", {0, -300}, {900, 100}, 52);
  waiting.Title->colour = {1, 0.85f, 0.3f, 1};
  waiting.Description = &text(app, root, "Description", "", {0, -420}, {960, 160}, 40);
  waiting.Description->colour = {1, 1, 1, 1};
  GameObject& dances = app.createObject("Dances", &root);
  rect(dances, {0.5f, 0.5f}, {0, 260}, {300, 300});
  // All five dancers share one spot and start inactive, so they don't cover each other until one
  // is activated. The table of looks must have at least five entries: index 0 colours "Dancer1",
  // index 4 colours "Dancer5".
  for (int i = 0; i < 5; ++i) {
    GameObject& dancer = app.createObject("Dancer" + std::to_string(i + 1), &dances);
    rect(dancer, {0.5f, 0.5f}, {}, {220, 220});
    dancer.addComponent<engine::Image>().colour = kCharacterLooks[i].colour;
    dancer.setActive(false);
  }
  return root;
}

GameObject& creatingNewUserPanel(App& app) {
  GameObject& root = panel(app, "CreatingNewUserPanel", 0.6f);
  GameObject& f = frame(app, root, {900, 400});
  text(app, f, "Message", "Creating your account...", {}, {820, 200});
  return root;
}

// The update prompt: Frame (child 0) holds the title (0), the store button (1) and the
// version text (2).
GameObject& clientExpireUI(App& app) {
  GameObject& root = panel(app, "ClientExpireUI", 0.7f);
  GameObject& f = frame(app, root, {900, 700});
  text(app, f, "Title", "Update required", {0, 230}, {820, 120}, 56);
  // No click handler is attached here, and no component receives the button or the version text,
  // so whoever uses them has to find them in the tree.
  button(app, f, "Update", "Update", {0, -230});
  text(app, f, "Version", "", {0, 40}, {820, 200});
  return root;
}

// The name editor's objects; its component comes with the boot screen.
GameObject& inputNamePanel(App& app) {
  GameObject& root = panel(app, "InputNamePanel", 0.6f);
  root.setTag("NameEditor");
  GameObject& f = frame(app, root, {900, 800});
  text(app, f, "Title", "Choose your name", {0, 300}, {820, 120}, 56);
  GameObject& input = app.createObject("UserinputedName", &f);
  rect(input, {0.5f, 0.5f}, {0, 120}, {760, 120});
  input.addComponent<engine::Image>().colour = {1, 1, 1, 1};
  auto& field = input.addComponent<engine::TextInput>();
  auto& confirm = button(app, f, "Confirm", "OK", {0, -100});
  GameObject& error = app.createObject("ErrorPanel", &f);
  rect(error, {0.5f, 0.5f}, {0, -280}, {820, 160});
  auto& errorText = text(app, error, "Errortxt", "", {-120, 30}, {560, 100}, 40);
  errorText.colour = {0.8f, 0.1f, 0.1f, 1};
  auto& retry = button(app, error, "Retry", "Retry", {260, 0});
  // The component keeps plain pointers into this tree, so these widgets must stay alive as long as
  // it uses them. Confirm is wired to UpdateName here, while Retry is only handed over, with no
  // handler attached in this builder.
  auto& controls = root.addComponent<BasicsFunctions>();
  controls.UserinputedName = &field;
  controls.Errortxt = &errorText;
  controls.ErrorPanel = &error;
  controls.Retry_Btn = &retry;
  confirm.onClick.add(controls, &BasicsFunctions::UpdateName);
  return root;
}

// The new-high-score popup: its animation starts with "Start" and removes it at its end.
GameObject& highScoreBlock(App& app) {
  GameObject& root = panel(app, "HighScoreBlock", 0.4f);
  GameObject& f = frame(app, root, {800, 400});
  text(app, f, "Title", "New High Score!", {0, 100}, {720, 120}, 56);
  auto& popup = root.addComponent<Highscore_Init>();
  // The score hangs from the root, not the frame, yet lands inside it: 140 high around -60 it
  // spans -130 to 10, within the frame's -200 to 200 and below the title's 40 to 160.
  popup.HSV = &text(app, root, "HighScore", "0", {0, -60}, {720, 140}, 72);
  root.addComponent<engine::Animator>().addTriggerClip({"Start", "HighScorePopup", kHighScorePopupSeconds, "DestroySelf"});
  return root;
}

// The chat child of the match manager.
GameObject& chatObject(App& app) {
  GameObject& chat = app.createObject("Chat");
  chat.addComponent<_Chat_>();
  return chat;
}

// The match manager's object (tag "PNM") with its remote-call view and its chat child.
GameObject& matchManagerObject(App& app) {
  GameObject& root = app.createObject("PNM");
  root.setTag("PNM");
  root.addComponent<NetworkView>();
  auto& nm = root.addComponent<NetworkManager>();
  // These are template keys, not objects; the chat key is registered below with the chat builder.
  nm.ChatOBJ = kChatObject;
  nm.ChallangePanel = kChallengePanelTemplate;
  // Built in place because chatObject() takes no parent and would leave the chat outside this
  // object.
  app.createObject("Chat", &root).addComponent<_Chat_>();
  return root;
}

}  // namespace

// Passes the builders themselves, not finished panels. The two console forms need lambdas because
// console() takes a name and a tag beyond the App that a template builder receives.
void addAccountPanels(App& app) {
  auto& t = app.templates();
  t.add(kLoadingPanel, loadingPanel);
  t.add(kUniversalErrorPanel, [](App& a) -> GameObject& { return console(a, "UniversalErrorPanel", nullptr); });
  t.add(kInternetConnectionPanel,
        [](App& a) -> GameObject& { return console(a, "InternetConnection_Panel", "Connection_error"); });
  t.add(kCreatingNewUserPanel, creatingNewUserPanel);
  t.add(kClientExpireUI, clientExpireUI);
  t.add(kInputNamePanel, inputNamePanel);
  t.add(kHighScoreBlock, highScoreBlock);
  t.add(kMatchManagerObject, matchManagerObject);
  t.add(kChatObject, chatObject);
}

}  // namespace duelrun::content
