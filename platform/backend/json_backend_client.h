// The calls of the back-end as JSON requests and the decoding of their answers, shared by the
// clients that carry them (HTTP on a worker thread, a browser's fetch): a carrier only sends one
// request and hands back its answer's "result" or failure.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/backend/backend_client.h"
#include "platform/backend/callback_queue.h"

namespace duelrun::backend {

class JsonBackendClient : public BackendClient {
 public:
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

  // The room and chat addresses ("host:port") the back-end names for this phone's lobby. Not a
  // call of the game: the wiring asks it before each room or chat connection.
  void get_lobby_services(OnSuccess<LobbyServices> on_success, OnFailure on_failure);

  void pump() override;
  std::string session_ticket() const override { return delivered_ticket_; }

 protected:
  // One request: `call` under the back-end's path prefix with `body`; `finish` takes the answer.
  struct Job {
    std::string call;
    nlohmann::json body;
    std::function<void(Result<nlohmann::json>)> finish;
  };
  // Sends the job in order after those before it and calls its `finish` exactly once, on any
  // thread, unless the client goes away first.
  virtual void carry(Job job) = 0;
  // The ticket a request presents (empty before a login answered): set as a login answer is
  // finished, which is on the carrier's thread.
  const std::string& carrier_ticket() const { return ticket_; }
  // Decodes a back-end's HTTP answer into the call's result or failure.
  static Result<nlohmann::json> decode_answer(int status, const std::string& body);
  // Drops the answers not yet delivered; a carrier's destructor calls it once it has stopped.
  void drop_answers() { answers_.clear(); }

 private:
  template <class T>
  void send(std::string_view call, nlohmann::json body, OnSuccess<T> on_success, OnFailure on_failure);

  std::string ticket_;  // the carrier's thread
  CallbackQueue answers_;
  std::string delivered_ticket_;  // main thread: set when a login answer is delivered
};

}  // namespace duelrun::backend
