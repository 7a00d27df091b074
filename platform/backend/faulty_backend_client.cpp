// Fault injection: counting calls, using up armed faults, and delivering the failures in pump().
// Failures that never reach the service are queued here; lost answers ride the inner client's queue.
#include "platform/backend/faulty_backend_client.h"

namespace duelrun::backend {

// Only a reference is kept, so the inner client must outlive this one.
FaultyBackendClient::FaultyBackendClient(BackendClient& inner) : inner_(inner) {}

// Arming an operation again replaces its earlier fault, along with the uses that one had left.
void FaultyBackendClient::fail(BackendOperation operation, Fault fault) { operation_faults_[operation] = fault; }

void FaultyBackendClient::fail_function(std::string function_name, Fault fault) {
  function_faults_[std::move(function_name)] = fault;
}

// Disarms faults only. The call counts stay, and failures already queued are still delivered by
// pump().
void FaultyBackendClient::clear_faults() {
  operation_faults_.clear();
  function_faults_.clear();
}

// Looks up without adding an entry; an operation that was never called counts as 0. Calls that met
// a fault are included.
int FaultyBackendClient::calls(BackendOperation operation) const {
  const auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

int FaultyBackendClient::function_calls(const std::string& function_name) const {
  const auto it = function_calls_.find(function_name);
  return it == function_calls_.end() ? 0 : it->second;
}

// Counts the call first, whether or not a fault is armed; a function call counts under its
// operation and under its own name. At most one fault is used per call: one armed for the function
// name wins, and the one for the operation then keeps its uses.
std::optional<Fault> FaultyBackendClient::take(BackendOperation operation, const std::string* function_name) {
  ++calls_[operation];
  if (function_name != nullptr) ++function_calls_[*function_name];
  auto use = [](auto& faults, auto it) -> std::optional<Fault> {
    // Copied out first, because the erase below destroys the entry.
    Fault fault = it->second;
    // A positive count is the number of calls still to fail: with 2, the first call leaves 1, the
    // second leaves 0 and removes the fault, and the third goes through. A count of 0 or less is
    // never lowered, so that fault stays until it is replaced or cleared.
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return fault;
  };
  if (function_name != nullptr) {
    if (auto it = function_faults_.find(*function_name); it != function_faults_.end()) return use(function_faults_, it);
  }
  if (auto it = operation_faults_.find(operation); it != operation_faults_.end()) return use(operation_faults_, it);
  return std::nullopt;
}

// Sends a call one of three ways: straight to the inner client, into the local failure queue, or
// to the inner client with its answer thrown away. forward runs at most once and before this
// returns, which is what lets the callers below capture their arguments by reference and move
// them.
template <class T, class Forward>
void FaultyBackendClient::route(BackendOperation operation, const std::string* function_name, OnSuccess<T> on_success,
                                OnFailure on_failure, Forward&& forward) {
  const auto fault = take(operation, function_name);
  if (!fault) {
    forward(std::move(on_success), std::move(on_failure));
    return;
  }
  if (!fault->reaches_service) {
    // Posted, not called here, because a callback must run from pump() and never inside the call
    // itself. The error and callback are captured by value since they outlive this call.
    injected_.post([error = fault->error, on_failure = std::move(on_failure)] {
      if (on_failure) on_failure(error);
    });
    return;
  }
  // The request really is made, so its effects on the service stand, but the caller gets the armed
  // error whatever the answer was. The generic parameter lets one lambda stand in for both
  // callbacks, and on_success is never run.
  auto lose = [error = fault->error, on_failure](const auto&) {
    if (on_failure) on_failure(error);
  };
  forward(OnSuccess<T>(lose), OnFailure(lose));
}

void FaultyBackendClient::login_with_device_id(std::string device_id, bool create_account,
                                               OnSuccess<LoginResult> on_success, OnFailure on_failure) {
  // When the answer is to be lost, the inner client still logs in and keeps the new ticket,
  // although the caller is told that the login failed.
  route<LoginResult>(BackendOperation::LoginWithDeviceId, nullptr, std::move(on_success), std::move(on_failure),
                     [&](auto ok, auto fail) { inner_.login_with_device_id(std::move(device_id), create_account, ok, fail); });
}

void FaultyBackendClient::get_player_profile(OnSuccess<PlayerProfile> on_success, OnFailure on_failure) {
  // ok and fail are what route() chose to pass on: the caller's own callbacks, or the pair that
  // reports the armed error.
  route<PlayerProfile>(BackendOperation::GetPlayerProfile, nullptr, std::move(on_success), std::move(on_failure),
                       [&](auto ok, auto fail) { inner_.get_player_profile(ok, fail); });
}

void FaultyBackendClient::update_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                              OnFailure on_failure) {
  route<PlayerProfile>(BackendOperation::UpdateDisplayName, nullptr, std::move(on_success), std::move(on_failure),
                       [&](auto ok, auto fail) { inner_.update_display_name(std::move(display_name), ok, fail); });
}

void FaultyBackendClient::get_account_by_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                                      OnFailure on_failure) {
  route<PlayerProfile>(BackendOperation::GetAccountByDisplayName, nullptr, std::move(on_success), std::move(on_failure),
                       [&](auto ok, auto fail) { inner_.get_account_by_display_name(std::move(display_name), ok, fail); });
}

void FaultyBackendClient::get_user_data(std::vector<std::string> keys, OnSuccess<UserData> on_success,
                                        OnFailure on_failure) {
  // The keys are moved only if the call goes on to the inner client; a failure queued locally
  // never touches them.
  route<UserData>(BackendOperation::GetUserData, nullptr, std::move(on_success), std::move(on_failure),
                  [&](auto ok, auto fail) { inner_.get_user_data(std::move(keys), ok, fail); });
}

void FaultyBackendClient::get_inventory(OnSuccess<Inventory> on_success, OnFailure on_failure) {
  route<Inventory>(BackendOperation::GetInventory, nullptr, std::move(on_success), std::move(on_failure),
                   [&](auto ok, auto fail) { inner_.get_inventory(ok, fail); });
}

void FaultyBackendClient::get_statistics(std::vector<std::string> names, OnSuccess<Statistics> on_success,
                                         OnFailure on_failure) {
  route<Statistics>(BackendOperation::GetStatistics, nullptr, std::move(on_success), std::move(on_failure),
                    [&](auto ok, auto fail) { inner_.get_statistics(std::move(names), ok, fail); });
}

void FaultyBackendClient::get_leaderboard(std::string statistic, int start_position, int max_count,
                                          OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  route<Leaderboard>(BackendOperation::GetLeaderboard, nullptr, std::move(on_success), std::move(on_failure),
                     [&](auto ok, auto fail) {
                       inner_.get_leaderboard(std::move(statistic), start_position, max_count, ok, fail);
                     });
}

void FaultyBackendClient::get_leaderboard_around_player(std::string statistic, int max_count,
                                                        OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  route<Leaderboard>(BackendOperation::GetLeaderboardAroundPlayer, nullptr, std::move(on_success),
                     std::move(on_failure), [&](auto ok, auto fail) {
                       inner_.get_leaderboard_around_player(std::move(statistic), max_count, ok, fail);
                     });
}

void FaultyBackendClient::get_friends_list(OnSuccess<FriendsList> on_success, OnFailure on_failure) {
  route<FriendsList>(BackendOperation::GetFriendsList, nullptr, std::move(on_success), std::move(on_failure),
                     [&](auto ok, auto fail) { inner_.get_friends_list(ok, fail); });
}

void FaultyBackendClient::execute_function(std::string function_name, FunctionArgs arguments, bool generate_event,
                                           OnSuccess<FunctionResult> on_success, OnFailure on_failure) {
  // route() gets a pointer to this copy, so moving function_name into the inner call cannot affect
  // the name used to find and count the fault.
  const std::string name = function_name;
  route<FunctionResult>(BackendOperation::ExecuteFunction, &name, std::move(on_success), std::move(on_failure),
                        [&](auto ok, auto fail) {
                          inner_.execute_function(std::move(function_name), std::move(arguments), generate_event, ok,
                                                  fail);
                        });
}

void FaultyBackendClient::pump() {
  // Injected failures first: they stand for requests that never left, so they are the earliest.
  injected_.drain();
  // If a callback throws during the drain above, the exception leaves from there and the inner
  // client's answers wait for the next pump().
  inner_.pump();
}

}  // namespace duelrun::backend
