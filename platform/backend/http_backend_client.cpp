// Requests of the HTTP client, the worker loop, and decoding of answers and failures.
// The ticket is updated on the worker as a login answer arrives, before the next request is sent.
#include "platform/backend/http_backend_client.h"

#include <httplib.h>

#include "protocol/backend/wire_format.h"

namespace duelrun::backend {

using nlohmann::json;

// Sets every option on http_ before the worker thread starts, since from then on only the worker
// touches it and no lock guards it.
HttpBackendClient::HttpBackendClient(HttpBackendClientOptions options)
    : options_(std::move(options)), http_(std::make_unique<httplib::Client>(options_.host, options_.port)) {
  http_->set_tcp_nodelay(true);
  http_->set_keep_alive(true);
  // httplib takes a timeout as whole seconds plus microseconds, so 2500 ms becomes 2 and 500000.
  const auto split = [](std::chrono::milliseconds t) {
    return std::pair<time_t, time_t>(static_cast<time_t>(t.count() / 1000), static_cast<time_t>((t.count() % 1000) * 1000));
  };
  const auto [cs, cus] = split(options_.connect_timeout);
  const auto [rs, rus] = split(options_.read_timeout);
  http_->set_connection_timeout(cs, cus);
  http_->set_read_timeout(rs, rus);
  // The options hold no separate write limit, so read_timeout bounds sending as well as receiving.
  http_->set_write_timeout(rs, rus);
  worker_ = std::thread([this] { run_worker(); });
}

// The flag is set under the mutex so the worker cannot miss it between testing its condition and
// going to sleep. Jobs dropped here end without calling either callback.
HttpBackendClient::~HttpBackendClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
  // Comes after the join because the job in flight can still post its answer until the worker has
  // ended.
  answers_.clear();
}

// Carries one call through three stages: the job is queued here, finish decodes the answer into T
// on the worker, and the posted function runs the caller's callback on the thread that calls
// pump(). The callbacks therefore need no locking against the game.
template <class T>
void HttpBackendClient::send(std::string_view call, json body, OnSuccess<T> on_success, OnFailure on_failure) {
  Job job{std::string(call), std::move(body),
          [this, on_success = std::move(on_success), on_failure = std::move(on_failure)](Result<json> answer) {
            std::optional<Result<T>> typed;
            if (!answer) {
              typed.emplace(answer.error());
            } else {
              // get<T>() throws when a key is missing or has the wrong type. An exception leaving
              // the worker's thread function would end the process, so it becomes an ordinary
              // failure for the caller.
              try {
                typed.emplace(answer.value().get<T>());
              } catch (const json::exception& e) {
                typed.emplace(BackendError{ErrorKind::Unavailable, std::string("Malformed answer from the service: ") + e.what()});
              }
            }
            // The worker takes the ticket at once rather than at delivery, so a request queued
            // right behind the login already carries it. A failed login leaves the earlier ticket
            // in place.
            if constexpr (std::is_same_v<T, LoginResult>) {
              if (typed->ok()) ticket_ = typed->value().session_ticket;
            }
            answers_.post([this, typed = std::move(*typed), on_success, on_failure] {
              // The main thread keeps its own copy, so session_ticket() never reads the worker's.
              // It is set before on_success so that the callback already sees the new ticket.
              if constexpr (std::is_same_v<T, LoginResult>) {
                if (typed) delivered_ticket_ = typed.value().session_ticket;
              }
              if (typed) {
                if (on_success) on_success(typed.value());
              } else if (on_failure) {
                on_failure(typed.error());
              }
            });
          }};
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  // Notifying after the lock is released spares the woken worker from blocking on the mutex
  // straight away.
  wake_.notify_one();
}

// Handles one job at a time and runs its finish before taking the next. That order lets a login
// answer set ticket_ before the following request builds its headers.
void HttpBackendClient::run_worker() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // The condition also covers a job queued before the wait began and wake-ups without cause.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so send() on the main thread does not wait for the network while a
    // slow request is under way.
    job.finish(perform(job));
  }
}

// Turns each outcome into a Result: unsendable text, no response, a result, an error named by the
// service, or a bare status.
Result<json> HttpBackendClient::perform(const Job& job) {
  httplib::Headers headers;
  // A login goes out without the header even when an older ticket is held. Before the first login,
  // other calls are sent without one too.
  if (!ticket_.empty() && job.call != wire::kLogin) {
    headers.emplace("Authorization", std::string(wire::kTicketScheme) + ticket_);
  }
  std::string body_text;
  // dump() throws on strings that are not valid UTF-8. The request then fails here and nothing is
  // sent.
  try {
    body_text = job.body.dump();
  } catch (const json::exception&) {
    return BackendError{ErrorKind::BadRequest, "Request text is not valid UTF-8"};
  }
  const std::string path = std::string(wire::kPathPrefix) + job.call;
  auto response = http_->Post(path.c_str(), headers, body_text, "application/json");
  if (!response) {
    return BackendError{ErrorKind::Network,
                        "Cannot reach the back-end service at " + options_.host + ":" + std::to_string(options_.port) +
                            " (" + httplib::to_string(response.error()) + ")"};
  }
  // With false as the last argument, unparsable text gives a discarded value instead of an
  // exception. That value is not an object, so it cannot pass as a result below.
  const json body = json::parse(response->body, nullptr, false);
  if (response->status == 200 && body.is_object() && body.contains("result")) return body.at("result");
  // An error spelled out in the body takes precedence over the kind derived from the status. A 503
  // whose body yields no error ends in the last return, with "answered HTTP 503" as its text.
  if (auto error = error_from_wire(body)) return *error;
  return BackendError{error_kind_for_status(response->status),
                      "The back-end service answered HTTP " + std::to_string(response->status)};
}

void HttpBackendClient::login_with_device_id(std::string device_id, bool create_account,
                                             OnSuccess<LoginResult> on_success, OnFailure on_failure) {
  send<LoginResult>(wire::kLogin, {{"device_id", std::move(device_id)}, {"create_account", create_account}},
                    std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_player_profile(OnSuccess<PlayerProfile> on_success, OnFailure on_failure) {
  // json::object() sends {} for a call without arguments; a default json would be sent as null.
  send<PlayerProfile>(wire::kGetPlayerProfile, json::object(), std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::update_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                            OnFailure on_failure) {
  send<PlayerProfile>(wire::kUpdateDisplayName, {{"display_name", std::move(display_name)}}, std::move(on_success),
                      std::move(on_failure));
}

void HttpBackendClient::get_account_by_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                                    OnFailure on_failure) {
  send<PlayerProfile>(wire::kGetAccountByDisplayName, {{"display_name", std::move(display_name)}},
                      std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_user_data(std::vector<std::string> keys, OnSuccess<UserData> on_success,
                                      OnFailure on_failure) {
  // The nested braces form an object with one key: the keys a and b are sent as
  // {"keys":["a","b"]}, and an empty list as an empty array.
  send<UserData>(wire::kGetUserData, {{"keys", std::move(keys)}}, std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_inventory(OnSuccess<Inventory> on_success, OnFailure on_failure) {
  send<Inventory>(wire::kGetInventory, json::object(), std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_statistics(std::vector<std::string> names, OnSuccess<Statistics> on_success,
                                       OnFailure on_failure) {
  send<Statistics>(wire::kGetStatistics, {{"names", std::move(names)}}, std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_leaderboard(std::string statistic, int start_position, int max_count,
                                        OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  send<Leaderboard>(wire::kGetLeaderboard,
                    {{"statistic", std::move(statistic)}, {"start_position", start_position}, {"max_count", max_count}},
                    std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_leaderboard_around_player(std::string statistic, int max_count,
                                                      OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  send<Leaderboard>(wire::kGetLeaderboardAroundPlayer, {{"statistic", std::move(statistic)}, {"max_count", max_count}},
                    std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::get_friends_list(OnSuccess<FriendsList> on_success, OnFailure on_failure) {
  send<FriendsList>(wire::kGetFriendsList, json::object(), std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::execute_function(std::string function_name, FunctionArgs arguments, bool generate_event,
                                         OnSuccess<FunctionResult> on_success, OnFailure on_failure) {
  send<FunctionResult>(
      wire::kExecuteFunction,
      {{"function_name", std::move(function_name)}, {"arguments", std::move(arguments)}, {"generate_event", generate_event}},
      std::move(on_success), std::move(on_failure));
}

// Shares the queue with the game's calls, so its answer waits behind earlier requests and also
// needs pump() to be delivered.
void HttpBackendClient::get_lobby_services(OnSuccess<LobbyServices> on_success, OnFailure on_failure) {
  send<LobbyServices>(wire::kGetLobbyServices, json::object(), std::move(on_success), std::move(on_failure));
}

void HttpBackendClient::pump() { answers_.drain(); }

}  // namespace duelrun::backend
