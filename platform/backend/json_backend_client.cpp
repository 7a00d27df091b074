// The calls as JSON requests and the decoding of answers and failures. The ticket is updated
// as a login answer is finished, on the carrier's thread, before its next request is sent.
#include "platform/backend/json_backend_client.h"

#include "protocol/backend/wire_format.h"

namespace duelrun::backend {

using nlohmann::json;

template <class T>
void JsonBackendClient::send(std::string_view call, json body, OnSuccess<T> on_success, OnFailure on_failure) {
  Job job{std::string(call), std::move(body),
          [this, on_success = std::move(on_success), on_failure = std::move(on_failure)](Result<json> answer) {
            std::optional<Result<T>> typed;
            if (!answer) {
              typed.emplace(answer.error());
            } else {
              try {
                typed.emplace(answer.value().get<T>());
              } catch (const json::exception& e) {
                typed.emplace(BackendError{ErrorKind::Unavailable, std::string("Malformed answer from the service: ") + e.what()});
              }
            }
            if constexpr (std::is_same_v<T, LoginResult>) {
              if (typed->ok()) ticket_ = typed->value().session_ticket;
            }
            answers_.post([this, typed = std::move(*typed), on_success, on_failure] {
              if constexpr (std::is_same_v<T, LoginResult>) {
                if (typed) delivered_ticket_ = typed.value().session_ticket;
              } else {
                static_cast<void>(this);  // captured for logins only
              }
              if (typed) {
                if (on_success) on_success(typed.value());
              } else if (on_failure) {
                on_failure(typed.error());
              }
            });
          }};
  carry(std::move(job));
}

Result<json> JsonBackendClient::decode_answer(int status, const std::string& text) {
  const json body = json::parse(text, nullptr, false);
  if (status == 200 && body.is_object() && body.contains("result")) return body.at("result");
  if (auto error = error_from_wire(body)) return *error;
  return BackendError{error_kind_for_status(status), "The back-end service answered HTTP " + std::to_string(status)};
}

void JsonBackendClient::login_with_device_id(std::string device_id, bool create_account,
                                             OnSuccess<LoginResult> on_success, OnFailure on_failure) {
  send<LoginResult>(wire::kLogin, {{"device_id", std::move(device_id)}, {"create_account", create_account}},
                    std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_player_profile(OnSuccess<PlayerProfile> on_success, OnFailure on_failure) {
  send<PlayerProfile>(wire::kGetPlayerProfile, json::object(), std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::update_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                            OnFailure on_failure) {
  send<PlayerProfile>(wire::kUpdateDisplayName, {{"display_name", std::move(display_name)}}, std::move(on_success),
                      std::move(on_failure));
}

void JsonBackendClient::get_account_by_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                                    OnFailure on_failure) {
  send<PlayerProfile>(wire::kGetAccountByDisplayName, {{"display_name", std::move(display_name)}},
                      std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_user_data(std::vector<std::string> keys, OnSuccess<UserData> on_success,
                                      OnFailure on_failure) {
  send<UserData>(wire::kGetUserData, {{"keys", std::move(keys)}}, std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_inventory(OnSuccess<Inventory> on_success, OnFailure on_failure) {
  send<Inventory>(wire::kGetInventory, json::object(), std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_statistics(std::vector<std::string> names, OnSuccess<Statistics> on_success,
                                       OnFailure on_failure) {
  send<Statistics>(wire::kGetStatistics, {{"names", std::move(names)}}, std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_leaderboard(std::string statistic, int start_position, int max_count,
                                        OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  send<Leaderboard>(wire::kGetLeaderboard,
                    {{"statistic", std::move(statistic)}, {"start_position", start_position}, {"max_count", max_count}},
                    std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_leaderboard_around_player(std::string statistic, int max_count,
                                                      OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  send<Leaderboard>(wire::kGetLeaderboardAroundPlayer, {{"statistic", std::move(statistic)}, {"max_count", max_count}},
                    std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_friends_list(OnSuccess<FriendsList> on_success, OnFailure on_failure) {
  send<FriendsList>(wire::kGetFriendsList, json::object(), std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::execute_function(std::string function_name, FunctionArgs arguments, bool generate_event,
                                         OnSuccess<FunctionResult> on_success, OnFailure on_failure) {
  send<FunctionResult>(
      wire::kExecuteFunction,
      {{"function_name", std::move(function_name)}, {"arguments", std::move(arguments)}, {"generate_event", generate_event}},
      std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::get_lobby_services(OnSuccess<LobbyServices> on_success, OnFailure on_failure) {
  send<LobbyServices>(wire::kGetLobbyServices, json::object(), std::move(on_success), std::move(on_failure));
}

void JsonBackendClient::pump() { answers_.drain(); }

}  // namespace duelrun::backend
