// The friend operations of Vemi_Net_Manager and their notifications.
#include "account/account_manager.h"
#include "account/error_messages.h"
#include "protocol/backend/function_names.h"

namespace duelrun {

using backend::BackendError;
using backend::FunctionResult;
namespace functions = backend::functions;

// Listeners hear only of success; a refusal is logged and raises nothing. The handlers use self
// untested because Call runs them only while the manager is alive.
void Vemi_Net_Manager::ADDFRIEND(const std::string& Friend_Id) {
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kAddFriend, {{functions::args::kFriendId, Friend_Id}}, true,
      [self](const FunctionResult&) { self->FriendAddedResponse.raise(*self); },
      [self](const BackendError& error) { self->app().log().debug(error.message); });
}

// A refusal opens the general console, whose OK leads to a clean restart, so unlike the other
// friend calls a failure here interrupts the game.
void Vemi_Net_Manager::ConfirmRequest(const std::string& Friend_Id) {
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kConfirmFriendRequest, {{functions::args::kFriendId, Friend_Id}}, true,
      [self](const FunctionResult&) { self->AcceptFriendResponse.raise(*self); },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->OpenErrorConsole(ErrorMessages::kConfirmFriendFailed);
      });
}

// Failure has an event of its own, so listeners can react to it without a restart.
void Vemi_Net_Manager::RemoveFriendRequest(const std::string& Friend_Id) {
  engine::Ref<Vemi_Net_Manager> self(this);
  ExecuteFunction(
      functions::kRemoveFriendRequest, {{functions::args::kFriendId, Friend_Id}}, true,
      [self](const FunctionResult&) { self->DeleteResponse.raise(*self); },
      [self](const BackendError& error) {
        self->app().log().debug(error.message);
        self->DeleteResponseError.raise(*self);
      });
}

// Reads the whole friends list and raises one of two events, depending on whether PID is in it. A
// failed read raises neither and is tried again after a pause.
void Vemi_Net_Manager::CheckQuickMatchPlayerFriend_State(const std::string& PID) {
  engine::Ref<Vemi_Net_Manager> self(this);
  Call<backend::FriendsList>(
      [](backend::BackendClient& c, auto ok, auto fail) { c.get_friends_list(ok, fail); },
      [self, PID](const backend::FriendsList& friends) {
        // Drops the stored pause, so the next failure starts at 0.5 s again.
        self->Succeeded("Friends");
        int matches = 0;
        for (const auto& entry : friends)
          if (entry.friend_id == PID) ++matches;
        if (matches > 0)
          self->RandomPlayer_Friend_State_Added.raise(*self);
        else
          self->RandomPlayer_Friend_State_Null.raise(*self);
      },
      [self, PID](const BackendError&) {
        self->app().log().debug("0x0 Zero Response from Server");
        // Without a pause, a service that keeps failing would be asked again every frame.
        self->startRoutine(self->RetryAfterPause(self->NextRetryPause("Friends"), [self, PID] {
          // This runs from a timed routine, outside the guard in Call, hence the test. Failures in
          // a row wait 0.5, 1, 2, 4 and then 8 s each time.
          if (self) self->CheckQuickMatchPlayerFriend_State(PID);
        }));
      });
}

}  // namespace duelrun
