// The game's view of the backend: asynchronous calls whose answers arrive only from pump().
// Game code holds a BackendClient& and never knows whether it talks in process or over HTTP.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/backend/backend_error.h"
#include "protocol/backend/backend_types.h"

namespace duelrun::backend {

// Names a call, for fault injection and diagnostics.
enum class BackendOperation {
  LoginWithDeviceId,
  GetPlayerProfile,
  UpdateDisplayName,
  GetAccountByDisplayName,
  GetUserData,
  GetInventory,
  GetStatistics,
  GetLeaderboard,
  GetLeaderboardAroundPlayer,
  GetFriendsList,
  ExecuteFunction,
};
std::string_view backend_operation_name(BackendOperation operation);

template <class T>
using OnSuccess = std::function<void(const T&)>;
using OnFailure = std::function<void(const BackendError&)>;

// Contract shared by every implementation:
//  - A call returns at once. Exactly one of its two callbacks runs later, from inside pump(), on
//    the thread that calls pump() (the game's main loop, once per frame). None runs inside the
//    call itself or on another thread. Answers are delivered in the order the calls were made.
//  - A callback may make new calls; their answers come in a later pump().
//  - The client keeps the session ticket of its latest successful login and presents it on every
//    other call; before any login those calls fail with Unauthorized.
//  - Failures carry the service's message text unchanged ("User not found", "Session expired").
//    A call that never reached an answer fails with ErrorKind::Network.
//  - Destroying the client drops answers not yet delivered; their callbacks never run.
class BackendClient {
 public:
  virtual ~BackendClient() = default;

  virtual void login_with_device_id(std::string device_id, bool create_account, OnSuccess<LoginResult> on_success,
                                    OnFailure on_failure) = 0;
  virtual void get_player_profile(OnSuccess<PlayerProfile> on_success, OnFailure on_failure) = 0;
  virtual void update_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                   OnFailure on_failure) = 0;
  virtual void get_account_by_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                           OnFailure on_failure) = 0;
  // Empty keys or names: all of them.
  virtual void get_user_data(std::vector<std::string> keys, OnSuccess<UserData> on_success, OnFailure on_failure) = 0;
  virtual void get_inventory(OnSuccess<Inventory> on_success, OnFailure on_failure) = 0;
  virtual void get_statistics(std::vector<std::string> names, OnSuccess<Statistics> on_success,
                              OnFailure on_failure) = 0;
  virtual void get_leaderboard(std::string statistic, int start_position, int max_count,
                               OnSuccess<Leaderboard> on_success, OnFailure on_failure) = 0;
  virtual void get_leaderboard_around_player(std::string statistic, int max_count, OnSuccess<Leaderboard> on_success,
                                             OnFailure on_failure) = 0;
  virtual void get_friends_list(OnSuccess<FriendsList> on_success, OnFailure on_failure) = 0;
  virtual void execute_function(std::string function_name, FunctionArgs arguments, bool generate_event,
                                OnSuccess<FunctionResult> on_success, OnFailure on_failure) = 0;

  // Delivers every answer that has arrived since the last pump.
  virtual void pump() = 0;

  // The ticket of the latest login whose answer was delivered (empty before one): the room and
  // chat connections present it too.
  virtual std::string session_ticket() const = 0;
};

}  // namespace duelrun::backend
