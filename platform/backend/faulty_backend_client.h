// A BackendClient wrapper that fails chosen calls on demand: the "service that fails" of tests.
// Wraps any client; calls without an armed fault pass straight through to it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/backend/backend_client.h"
#include "platform/backend/callback_queue.h"

namespace duelrun::backend {

struct Fault {
  BackendError error{ErrorKind::Network, "Injected failure"};
  // How many matching calls fail; a negative count fails every one until cleared.
  int times = 1;
  // false: the call never reaches the service (a request lost on the way).
  // true:  the service carries the call out, then its answer is replaced by the failure (an
  //        answer lost on the way back) — the case that tests whether a retry is safe.
  bool reaches_service = false;
};

class FaultyBackendClient final : public BackendClient {
 public:
  // `inner` must outlive the wrapper.
  explicit FaultyBackendClient(BackendClient& inner);

  // Arms a fault for every call of `operation` (for ExecuteFunction: of any function).
  void fail(BackendOperation operation, Fault fault = {});
  // Arms a fault for one cloud function by name; takes precedence over an ExecuteFunction fault.
  void fail_function(std::string function_name, Fault fault = {});
  void clear_faults();

  // How many calls were made, failed or not.
  int calls(BackendOperation operation) const;
  int function_calls(const std::string& function_name) const;

  void login_with_device_id(std::string device_id, bool create_account, OnSuccess<LoginResult> on_success,
                            OnFailure on_failure) override;
  void get_player_profile(OnSuccess<PlayerProfile> on_success, OnFailure on_failure) override;
  void update_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                           OnFailure on_failure) override;
  void get_account_by_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                   OnFailure on_failure) override;
  void get_user_data(std::vector<std::string> keys, OnSuccess<UserData> on_success, OnFailure on_failure) override;
  void get_inventory(OnSuccess<Inventory> on_success, OnFailure on_failure) override;
  void get_statistics(std::vector<std::string> names, OnSuccess<Statistics> on_success, OnFailure on_failure) override;
  void get_leaderboard(std::string statistic, int start_position, int max_count, OnSuccess<Leaderboard> on_success,
                       OnFailure on_failure) override;
  void get_leaderboard_around_player(std::string statistic, int max_count, OnSuccess<Leaderboard> on_success,
                                     OnFailure on_failure) override;
  void get_friends_list(OnSuccess<FriendsList> on_success, OnFailure on_failure) override;
  void execute_function(std::string function_name, FunctionArgs arguments, bool generate_event,
                        OnSuccess<FunctionResult> on_success, OnFailure on_failure) override;

  // Delivers the inner client's answers and the injected failures.
  void pump() override;
  std::string session_ticket() const override { return inner_.session_ticket(); }

 private:
  // The fault to apply to this call, if any, with its count used up.
  std::optional<Fault> take(BackendOperation operation, const std::string* function_name);
  // Either forwards `forward(success, failure)` to the inner client, or fails as armed.
  template <class T, class Forward>
  void route(BackendOperation operation, const std::string* function_name, OnSuccess<T> on_success,
             OnFailure on_failure, Forward&& forward);

  BackendClient& inner_;
  std::map<BackendOperation, Fault> operation_faults_;
  std::map<std::string, Fault> function_faults_;
  std::map<BackendOperation, int> calls_;
  std::map<std::string, int> function_calls_;
  CallbackQueue injected_;
};

}  // namespace duelrun::backend
