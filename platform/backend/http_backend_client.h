// A BackendClient over HTTP/JSON to duelrun-server: one worker thread sends the requests in order
// over a kept-alive connection; the answers still reach the game only through pump().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/backend/backend_client.h"
#include "platform/backend/callback_queue.h"

namespace httplib {
class Client;
}

namespace duelrun::backend {

struct HttpBackendClientOptions {
  std::string host = "127.0.0.1";
  int port = 17840;
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds read_timeout{10000};
};

class HttpBackendClient final : public BackendClient {
 public:
  explicit HttpBackendClient(HttpBackendClientOptions options);
  // Waits for the request in flight, if any (bounded by the timeouts), and drops the rest.
  ~HttpBackendClient() override;
  HttpBackendClient(const HttpBackendClient&) = delete;
  HttpBackendClient& operator=(const HttpBackendClient&) = delete;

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

 private:
  struct Job {
    std::string call;
    nlohmann::json body;
    // Runs on the worker with the answer's "result" (or the failure); posts to answers_.
    std::function<void(Result<nlohmann::json>)> finish;
  };

  template <class T>
  void send(std::string_view call, nlohmann::json body, OnSuccess<T> on_success, OnFailure on_failure);
  void run_worker();
  Result<nlohmann::json> perform(const Job& job);

  HttpBackendClientOptions options_;
  std::unique_ptr<httplib::Client> http_;  // worker thread only
  std::string ticket_;                     // worker thread only: set by a login answer
  CallbackQueue answers_;
  std::string delivered_ticket_;  // main thread: set when a login answer is delivered

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;  // last: started once everything above exists
};

}  // namespace duelrun::backend
