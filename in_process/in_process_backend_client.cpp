// The in-process client: a direct core call per request, its answer queued for pump().
// The ticket is taken from the login answer at call time, so calls made right after a login use it.
#include "in_process/in_process_backend_client.h"

namespace duelrun::backend {

InProcessBackendClient::InProcessBackendClient(BackendCore& core) : core_(core) {}

// Shared tail of every request: it queues one answer, of which exactly one side, success or
// failure, is used when the queue is drained. No callback runs inside the request itself, so a
// caller can finish its own setup after making the call.
template <class T>
void InProcessBackendClient::deliver(Result<T> result, OnSuccess<T> on_success, OnFailure on_failure) {
  // The result and both callbacks are moved into the queued function, because the request's
  // parameters are gone by the time it runs.
  answers_.post([result = std::move(result), on_success = std::move(on_success),
                 on_failure = std::move(on_failure)] {
    if (result) {
      // Either callback may be left empty; that outcome is then dropped silently.
      if (on_success) on_success(result.value());
    } else if (on_failure) {
      on_failure(result.error());
    }
  });
}

void InProcessBackendClient::login_with_device_id(std::string device_id, bool create_account,
                                                  OnSuccess<LoginResult> on_success, OnFailure on_failure) {
  auto result = core_.login_with_device_id(device_id, create_account);
  // Copied out before the result is moved into the queue on the next line. A failed login leaves
  // the earlier ticket in place.
  if (result) ticket_ = result.value().session_ticket;
  deliver(std::move(result), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::get_player_profile(OnSuccess<PlayerProfile> on_success, OnFailure on_failure) {
  // The core is asked now, not at pump(). If a rename follows before pump(), the queued profile
  // still carries the old name.
  deliver(core_.get_player_profile(ticket_), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::update_display_name(std::string display_name, OnSuccess<PlayerProfile> on_success,
                                                 OnFailure on_failure) {
  // The core has handled the rename when this returns, though the caller hears of it only at
  // pump().
  deliver(core_.update_display_name(ticket_, display_name), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::get_account_by_display_name(std::string display_name,
                                                         OnSuccess<PlayerProfile> on_success, OnFailure on_failure) {
  deliver(core_.get_account_by_display_name(ticket_, display_name), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::get_user_data(std::vector<std::string> keys, OnSuccess<UserData> on_success,
                                           OnFailure on_failure) {
  deliver(core_.get_user_data(ticket_, keys), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::get_inventory(OnSuccess<Inventory> on_success, OnFailure on_failure) {
  deliver(core_.get_inventory(ticket_), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::get_statistics(std::vector<std::string> names, OnSuccess<Statistics> on_success,
                                            OnFailure on_failure) {
  deliver(core_.get_statistics(ticket_, names), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::get_leaderboard(std::string statistic, int start_position, int max_count,
                                             OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  // The position and count go to the core unchanged; no range is checked here.
  deliver(core_.get_leaderboard(ticket_, statistic, start_position, max_count), std::move(on_success),
          std::move(on_failure));
}

void InProcessBackendClient::get_leaderboard_around_player(std::string statistic, int max_count,
                                                           OnSuccess<Leaderboard> on_success, OnFailure on_failure) {
  deliver(core_.get_leaderboard_around_player(ticket_, statistic, max_count), std::move(on_success),
          std::move(on_failure));
}

void InProcessBackendClient::get_friends_list(OnSuccess<FriendsList> on_success, OnFailure on_failure) {
  deliver(core_.get_friends_list(ticket_), std::move(on_success), std::move(on_failure));
}

void InProcessBackendClient::execute_function(std::string function_name, FunctionArgs arguments, bool generate_event,
                                              OnSuccess<FunctionResult> on_success, OnFailure on_failure) {
  // The function runs in the core during this call, so its effects stand even if the client is
  // never pumped afterwards.
  deliver(core_.execute_function(ticket_, function_name, arguments, generate_event), std::move(on_success),
          std::move(on_failure));
}

// The only place where answers reach their callbacks. The owner must call it regularly, on the
// thread where the callbacks should run; until then answers pile up in the queue.
void InProcessBackendClient::pump() { answers_.drain(); }

}  // namespace duelrun::backend
