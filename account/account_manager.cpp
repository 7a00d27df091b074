/*
 * Logs the phone in by device id, checks the client version and handles the panels and restart
 * that follow trouble. A touch leads through LoginAccount to VersionCheck and on to the hub scene,
 * or through Fail_to_login to Registration when the account does not exist. The general error
 * console leads to CleanRestart, which disconnects the match services and lets two routines race
 * to Reset, where the boot scene is loaded. Loading_Container, RunningInstance and resetting_ keep
 * the loading panel, the match object and the reset from being doubled. Answers arrive later, so a
 * Ref to the manager is tested before they touch it.
 */
#include "account/account_manager.h"

#include <cstdlib>

#include "account/connectivity_probes.h"
#include "account/error_console.h"
#include "account/error_messages.h"
#include "account/match_services_link.h"
#include "game/scene_index.h"
#include "protocol/backend/function_names.h"

namespace duelrun {

using backend::BackendError;
using backend::LoginResult;
using engine::GameObject;
using engine::Routine;
namespace functions = backend::functions;

// ---------------------------------------------------------------- creation

void Vemi_Net_Manager::awake() {
  // The first copy to wake claims the class-wide slot. A later copy finds another manager there
  // and destroys its own object, so the state already gathered stays with the first.
  auto& instance = VNM(app());
  if (!instance)
    instance = this;
  else if (instance.get() != this)
    app().destroy(&gameObject());
  app().dontDestroyOnLoad(&gameObject());
  CleanData();
  app().device().sleepTimeout = -1;
}

// Resets these four fields and no others; MyPlayerId and HighScore, for example, keep their
// values. "XXX" stands for no name chosen yet, and BasicsFunctions::UpdateName refuses it as
// input.
void Vemi_Net_Manager::CleanData() {
  Coins = 0;
  Player_Name = "XXX";
  CharacterUnlockValues = 0;
  MaxLevel = 0;
}

MatchServicesLink* Vemi_Net_Manager::Link() const { return app().services().get<MatchServicesLink>(); }

// Looked up on each call instead of stored, because the manager outlives scene loads and a stored
// canvas could belong to a scene that is gone.
GameObject* Vemi_Net_Manager::MainCanvas() const { return app().findWithTag("MC"); }

GameObject* Vemi_Net_Manager::UnderCanvas(const std::string& templatePath) {
  return app().instantiate(templatePath, {}, engine::Quat::identity(), MainCanvas());
}

// Either sign is enough: the error kind, or this exact, case-sensitive message.
bool Vemi_Net_Manager::Expired(const BackendError& error) {
  return error.kind == backend::ErrorKind::SessionExpired || error.message == "Session expired";
}

// The login passes false where Registration passes true, so it does not create an account. If it
// fails, `then` never runs and neither does the failure handler of the call that expired; the
// console takes their place.
void Vemi_Net_Manager::Relogin(std::function<void()> then) {
  engine::Ref<Vemi_Net_Manager> self(this);
  app().log().info("session expired: logging in again");
  Backend()->login_with_device_id(
      app().device().uniqueId(), false,
      [self, then](const LoginResult& reply) {
        if (!self) return;
        self->MyPlayerId = reply.player_id;
        then();
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->app().log().debug(error.message);
        self->OpenErrorConsole(ErrorMessages::kLoginFailed);
      });
}

void Vemi_Net_Manager::ExecuteFunction(const std::string& name, backend::FunctionArgs args, bool generateEvent,
                                       backend::OnSuccess<backend::FunctionResult> ok, backend::OnFailure fail) {
  // The name and arguments are captured by value because Call may issue the same request a second
  // time after a new login, long after this method has returned.
  Call<backend::FunctionResult>(
      [name, args, generateEvent](backend::BackendClient& c, auto done, auto failed) {
        c.execute_function(name, args, generateEvent, done, failed);
      },
      std::move(ok), std::move(fail));
}

// ---------------------------------------------------------------- login

void Vemi_Net_Manager::TouchtoStart() { LoginAccount(); }

// Goes to the back-end directly and not through Call, since there is no session yet that could be
// renewed. Success does not open the hub by itself; VersionCheck decides that.
void Vemi_Net_Manager::LoginAccount() {
  if (!Backend()) {
    app().log().error("account manager: this phone has no back-end client");
    return;
  }
  engine::Ref<Vemi_Net_Manager> self(this);
  Backend()->login_with_device_id(
      app().device().uniqueId(), false,
      [self](const LoginResult& reply) {
        if (self) self->VersionCheck(reply);
      },
      [self](const BackendError& error) {
        if (self) self->Fail_to_login(error);
      });
}

void Vemi_Net_Manager::Fail_to_login(const BackendError& error) {
  // The exact message text selects account creation. Any other wording is treated as a failed
  // login and opens the console.
  if (error.message == "User not found") {
    DestroyLoadingFunx();
    // Set before Registration starts, because its success handler clears the flag again.
    CreatingUser = true;
    Registration();
    UnderCanvas(CreatingNewUserPanel);
    return;
  }
  app().log().debug(error.message);
  OpenErrorConsole(ErrorMessages::kLoginFailed);
}

// Repeats the device login with the create flag set to true. A new account goes straight to the
// hub without passing through VersionCheck, with character 1 stored as the selected one.
void Vemi_Net_Manager::Registration() {
  if (!Backend()) return;
  engine::Ref<Vemi_Net_Manager> self(this);
  Backend()->login_with_device_id(
      app().device().uniqueId(), true,
      [self](const LoginResult& reply) {  // RegCompleted
        if (!self) return;
        self->MyPlayerId = reply.player_id;
        self->app().prefs().setInt("Selected_Character", 1);
        self->app().scenes().loadAsync(kHubScene);
        self->DestroyLoadingFunx();
        self->CreatingUser = false;
      },
      [self](const BackendError& error) {  // RegFailed
        if (self) self->app().log().debug(error.message);
      });
}

namespace {

// The "version" value as text: numeric text as it is, a number in its shortest form.
bool versionText(const nlohmann::json& result, std::string& out) {
  if (!result.is_object()) return false;
  auto it = result.find(backend::answers::kVersion);
  if (it == result.end()) return false;
  if (it->is_string()) {
    out = it->get<std::string>();
    return true;
  }
  if (it->is_number()) {
    out = it->dump();
    return true;
  }
  return false;
}

// Reads the whole text as a 32-bit float, as the version check always has.
bool parseFloat(const std::string& text, float& out) {
  // strtof consumes nothing from an empty text, so the end test below would hold and accept it as
  // 0.
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtof(text.c_str(), &end);
  // Trailing characters make the text invalid: "1.5b" stops at the b, one short of the end, and is
  // refused.
  return end == text.c_str() + text.size();
}

}  // namespace

// Holds the login reply until the server's version is known. The handlers use `self` untested
// because Call runs them only while the manager is alive.
void Vemi_Net_Manager::VersionCheck(const LoginResult& Obj) {
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kCurrentVersion, {}, false,
      [self, Obj](const backend::FunctionResult& reply) {
        std::string serverVersion;
        float server = 0;
        // A missing, non-numeric or partly numeric version counts as a malformed reply, not as an
        // old client.
        if (!versionText(reply.result, serverVersion) || !parseFloat(serverVersion, server)) {
          self->OpenErrorConsole(ErrorMessages::kVersionCrash);
          return;
        }
        const double client = std::strtod(std::string(_Client_Version).c_str(), nullptr);
        self->app().log().debug(serverVersion, " ", client);
        if (client >= static_cast<double>(server)) {
          self->MyPlayerId = Obj.player_id;
          self->CreatingUser = false;
          self->app().scenes().loadAsync(kHubScene);
          return;
        }
        // The prompt template must keep its child order: child 0 is the frame, whose child 1
        // carries the store button and child 2 the text. Without both there is nothing for the
        // player to press, so the game restarts.
        GameObject* prompt = self->UnderCanvas(self->ClientExpireUI);
        GameObject* frame = prompt ? prompt->child(0) : nullptr;
        engine::Button* store = frame && frame->child(1) ? frame->child(1)->getComponent<engine::Button>() : nullptr;
        engine::Text* text = frame && frame->child(2) ? frame->child(2)->getComponent<engine::Text>() : nullptr;
        if (store && text) {
          store->onClick.add(*self, &Vemi_Net_Manager::OpenGooglePlay);
          text->text = "New Version " + serverVersion + " Available On Play Store";
        } else {
          self->CleanRestart();
        }
        self->DestroyLoadingFunx();
      },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->OpenErrorConsole(ErrorMessages::kVersionCrash);
      });
}

void Vemi_Net_Manager::OpenGooglePlay() { app().device().openedUrls.push_back(kStorePage); }

// ---------------------------------------------------------------- match manager object

void Vemi_Net_Manager::Create_PNM_Instance() {
  // Both the tag and the reference must be clear, so repeated calls create one object. It becomes
  // a child of the manager's object and therefore moves along with it in Reset.
  if (!app().findWithTag("PNM") && !RunningInstance)
    RunningInstance = app().instantiate(_PNM_Object_Template_, {}, engine::Quat::identity(), &gameObject());
  // Handing the hub to the match manager as its MUI comes with the match manager itself.
}

void Vemi_Net_Manager::Destroy_PNM_Instance() {
  if (app().findWithTag("PNM") && RunningInstance) {
    // The room is disconnected while the match object still exists; only then is the object
    // destroyed.
    if (auto* link = Link()) link->disconnectRoom();
    app().destroy(RunningInstance.get());
    RunningInstance.reset();
    return;
  }
  OpenErrorConsole(ErrorMessages::kNetworkIssue);
}

// ---------------------------------------------------------------- loading panel

void Vemi_Net_Manager::ShowLoadingFunx() {
  // Shows are not counted. However many calls ask for the panel, one DestroyLoadingFunx closes it.
  if (Loading_Container) return;
  Loading_Container = UnderCanvas(_Loading_Panel);
}

void Vemi_Net_Manager::DestroyLoadingFunx() {
  if (Loading_Container) app().destroy(Loading_Container.get());
  // Cleared at once, so a ShowLoadingFunx that follows builds a new panel.
  Loading_Container.reset();
}

// LoadingCounter must be set to the number of expected replies beforehand. From 2, the first reply
// leaves 1 and the panel stays; the second reaches 0 and closes it.
void Vemi_Net_Manager::CountReply() {
  --LoadingCounter;
  if (LoadingCounter == 0) DestroyLoadingFunx();
}

// ---------------------------------------------------------------- error console

void Vemi_Net_Manager::OpenErrorConsole(const std::string& ErrorMessage) {
  // While one console is open, later messages are dropped and the first stays on screen.
  if (app().find("Vemi_Console_Error")) return;
  GameObject* panel = UnderCanvas(UniversalErrorPanel);
  if (!panel) {
    app().log().error("general error console: no panel; restarting");
    CleanRestart();
    return;
  }
  if (auto* console = panel->getComponentInChildren<ErrorFuntions>(true)) console->ManualStart(ErrorMessage);
  GameObject* frame = panel->child(0);
  engine::Button* ok = frame && frame->child(1) ? frame->child(1)->getComponent<engine::Button>() : nullptr;
  if (!ok) {
    CleanRestart();
    return;
  }
  // Added after ManualStart, which empties the click list of its own OK button; the other order
  // could lose this handler.
  ok->onClick.add(*this, &Vemi_Net_Manager::CleanRestart);
}

void Vemi_Net_Manager::OpenErrorConsole(const std::string& ErrorMessage, ErrorTypes ET) {
  // Only the Connection type is shown here; a call with another type does nothing.
  if (ET != ErrorTypes::Connection || app().find("Vemi_Console_Error")) return;
  app().time().setTimeScale(0);
  GameObject* panel = UnderCanvas(InternetConnection_Panel);
  if (!panel) return;
  // The name is what the test at the top of both overloads searches for, so it blocks a second
  // console.
  panel->setName("Vemi_Console_Error");
  if (auto* console = panel->getComponentInChildren<ErrorFuntions>(true)) console->ManualStart(ErrorMessage);
}

void Vemi_Net_Manager::CheckInternetConnection(std::function<void(bool)> syncResult) {
  startRoutine(ConnectivityProbes::CheckInternetConnection(app(), std::move(syncResult)));
}

void Vemi_Net_Manager::CIC(std::function<void(bool)> action) {
  startRoutine(ConnectivityProbes::CIC(app(), std::move(action)));
}

// ---------------------------------------------------------------- clean restart

void Vemi_Net_Manager::CleanRestart() {
  // Two routines race from here to Reset: one ends when the room is disconnected, the other when
  // time runs out.
  ShowLoadingFunx();
  CleanReset = true;
  MatchServicesLink* link = Link();
  if (link) link->disconnectRoom();
  // The chat client belongs to the match manager object, so it is left alone when that object or
  // its first child does not exist.
  if (link && RunningInstance && RunningInstance->child(0)) link->disconnectChat();
  startRoutine(MaxWait(), "MaxWait");
  startRoutine(WaitforDisconnection(), "WaitforDisconnection");
}

Routine Vemi_Net_Manager::MaxWait() {
  // Upper limit of the wait: with ResetTimeout at 5, a room that never reports its disconnection
  // delays the restart by 5 seconds.
  co_await engine::WaitForSeconds(ResetTimeout);
  Reset();
}

Routine Vemi_Net_Manager::WaitforDisconnection() {
  // The link is fetched again at each test, so one that is withdrawn during the wait counts as
  // disconnected.
  engine::WaitUntil disconnected([app = &app()] {
    auto* link = app->services().get<MatchServicesLink>();
    return !link || link->roomDisconnected();
  });
  co_await disconnected;
  Reset();
}

void Vemi_Net_Manager::Reset() {
  // MaxWait and WaitforDisconnection can both arrive here, and CleanRestart may have run twice;
  // the first arrival does the work. The flag is never lowered, since this manager is being
  // discarded.
  if (resetting_) return;
  resetting_ = true;
  // Stopping a routine never removes objects or components, so the lists hold still.
  for (const auto& object : app().objects())
    for (const auto& component : object->components()) component->stopAllRoutines();
  // As a child of an ordinary object the manager loses its dontDestroyOnLoad protection, so
  // loading the boot scene removes it.
  GameObject& discarded = app().createObject("DiscardedAccountManager");
  gameObject().setParent(&discarded);
  stopAllRoutines();
  app().scenes().load(kBootScene);
}

// ---------------------------------------------------------------- pause and resume

void Vemi_Net_Manager::onApplicationPause(bool paused) {
  MatchServicesLink* link = Link();
  if (paused) {
    app().log().debug("UnFocus");
    // The room gets 60 seconds while the app is in the background, and 5 seconds again after the
    // return.
    if (link) link->setRoomDisconnectTimeout(60000);
    return;
  }
  if (link) link->setRoomDisconnectTimeout(5000);
  ShowLoadingFunx();
  app().log().debug("Focus");
  engine::Ref<Vemi_Net_Manager> self(this);
  // The loading panel covers the game until the probe answers. On failure CleanRestart finds that
  // panel still open and keeps it.
  CIC([self](bool connected) {
    if (!self) return;
    if (connected)
      self->DestroyLoadingFunx();
    else
      self->CleanRestart();
  });
}

}  // namespace duelrun
