// A BackendClient that calls a BackendCore in the same process: tests, the headless harness and
// the embedded default. The core answers at once; the answer waits in a queue until pump().
#pragma once

#include <string>

#include "platform/backend/backend_client.h"
#include "platform/backend/callback_queue.h"
#include "server/backend/backend_core.h"

namespace duelrun::backend {

class InProcessBackendClient final : public BackendClient {
 public:
  // `core` must outlive the client. Several clients (several phones) may share one core.
  explicit InProcessBackendClient(BackendCore& core);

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

  void pump() override;
  std::string session_ticket() const override { return ticket_; }

 private:
  template <class T>
  void deliver(Result<T> result, OnSuccess<T> on_success, OnFailure on_failure);

  BackendCore& core_;
  std::string ticket_;
  CallbackQueue answers_;
};

}  // namespace duelrun::backend
