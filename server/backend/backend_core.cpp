// The backend core's calls: ticket checks, transactions, and the plain (non-function) operations.
// The game's cloud functions live in cloud_functions.cpp and run inside the transactions made here.
#include "server/backend/backend_core.h"

#include <algorithm>
#include <optional>

#include "protocol/backend/answer_keys.h"
#include "protocol/backend/function_names.h"
#include "server/backend/cloud_functions.h"
#include "server/backend/display_name_rules.h"
#include "server/backend/game_rules.h"
#include "server/tickets/random_ids.h"

namespace duelrun::backend {
namespace {

constexpr std::size_t kMaxDeviceIdLength = 128;
// Also the length to which an unknown function name is cut before an error message quotes it.
constexpr std::size_t kMaxNameLength = 128;

// For a ticket that verifies although the store holds no account for its player; the caller has to
// log in again.
BackendError unknown_player() { return {ErrorKind::Unauthorized, "Invalid session ticket"}; }

// An empty result means the name is acceptable.
std::optional<BackendError> check_statistic_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return bad_request("Statistic name must be 1 to 128 characters");
  return std::nullopt;
}

}  // namespace

// tickets_ is built from settings_, since the parameter has been moved from by then. Members are
// initialised in declaration order, so settings_ has to be declared before tickets_.
BackendCore::BackendCore(Storage& storage, const SharedClock& clock, BackendSettings settings)
    : storage_(storage),
      clock_(clock),
      settings_(std::move(settings)),
      tickets_(settings_.ticket_key, settings_.ticket_lifetime) {
  // The core keeps its own copy inside tickets_; a second copy in the settings is one more place
  // a dump could show it.
  settings_.ticket_key.assign(settings_.ticket_key.size(), '\0');
  // From here on ticket work must go through tickets_. Cloud functions receive settings_ in their
  // context and do not find the key there.
  settings_.ticket_key.clear();
}

// Storage failures become Unavailable: the caller may retry, and the transaction was rolled back.
template <class T, class Body>
Result<T> BackendCore::guarded(Body&& body) {
  try {
    // Errors that the body returns, such as a conflict, pass through unchanged; only exceptions
    // turn into Unavailable. Their text goes to the log, while the caller gets a fixed message.
    return body();
  } catch (const std::exception& e) {
    if (settings_.log) settings_.log(std::string("backend: storage failure: ") + e.what());
    return BackendError{ErrorKind::Unavailable, "The service could not complete the request; try again"};
  }
}

// Runs body in a read transaction on behalf of the ticket's player. The ticket is verified first,
// so a bad one costs no storage access. The callback returns nothing, so the result travels out
// through `out`, which every path through the callback must fill.
template <class T, class Body>
Result<T> BackendCore::read_as(std::string_view ticket, Body&& body) {
  auto player = tickets_.verify(ticket, clock_.now_ms());
  if (!player) return player.error();
  return guarded<T>([&]() -> Result<T> {
    std::optional<Result<T>> out;
    storage_.read([&](StorageTransaction& tx) {
      // Checked in the same transaction that body uses, so a body may rely on its own account
      // being there, as get_player_profile does.
      if (!tx.account_by_id(player.value())) {
        out.emplace(unknown_player());
        return;
      }
      out.emplace(body(tx, player.value()));
    });
    return std::move(*out);
  });
}

// The writing counterpart of read_as. The store may run the callback more than once, so a body
// should change nothing outside the transaction that a second run would not simply overwrite.
// emplace follows this rule: it replaces the result of an earlier attempt.
template <class T, class Body>
Result<T> BackendCore::write_as(std::string_view ticket, Body&& body) {
  auto player = tickets_.verify(ticket, clock_.now_ms());
  if (!player) return player.error();
  return guarded<T>([&]() -> Result<T> {
    std::optional<Result<T>> out;
    storage_.write([&](StorageTransaction& tx) {
      if (!tx.account_by_id(player.value())) {
        out.emplace(unknown_player());
        return false;
      }
      out.emplace(body(tx, player.value()));
      // A body that returns an error hands false to the store, just as a missing account does, and
      // the caller still receives that error through `out`.
      return out->ok();
    });
    return std::move(*out);
  });
}

// Finds the account of a device and issues a ticket for it, creating the account first if that is
// asked for and none exists. Either way the run clock is reset to the time of this login.
Result<LoginResult> BackendCore::login_with_device_id(std::string_view device_id, bool create_account) {
  if (device_id.empty() || device_id.size() > kMaxDeviceIdLength) {
    return bad_request("Device id must be 1 to 128 characters");
  }
  return guarded<LoginResult>([&]() -> Result<LoginResult> {
    std::optional<AccountRow> account;
    bool created = false;
    // Each login starts the time that the player's next endless score must fit in.
    const std::int64_t now = clock_.now_ms();
    if (!create_account) {
      storage_.write([&](StorageTransaction& tx) {
        account = tx.account_by_device(device_id);
        // There is no account to set a run clock for; the empty `account` becomes "User not found"
        // after the transaction.
        if (!account) return false;
        tx.set_run_clock(account->player_id, now);
        return true;
      });
      if (!account) return not_found("User not found");
    } else {
      storage_.write([&](StorageTransaction& tx) {
        created = false;  // the store may run this again after an attempt that created the account
        // Looked up even when creation is allowed, so a device that already has an account gets
        // that one back, with `created` false.
        account = tx.account_by_device(device_id);
        if (account) {
          tx.set_run_clock(account->player_id, now);
          return true;
        }
        // Drawn again until no account has the id. The test and the insert below share one
        // transaction.
        std::string id = random_player_id();
        while (tx.account_by_id(id)) id = random_player_id();
        tx.insert_account(id, device_id, now);
        // On the rating board and with zero counts from the start, so that every read of a new
        // account finds values rather than gaps.
        tx.set_statistic(id, rules::kRatingStat, rules::kStartingRating);
        tx.set_statistic(id, rules::kVictoriesStat, 0);
        tx.set_statistic(id, rules::kLossesStat, 0);
        tx.set_run_clock(id, now);
        // Filled in by hand instead of being read back; only player_id is used after the
        // transaction.
        account = AccountRow{id, std::string(device_id), {}, false};
        created = true;
        return true;
      });
    }
    // Reached only if the write did not throw, so no ticket is issued for an account that could
    // not be stored.
    return LoginResult{account->player_id, tickets_.issue(account->player_id, clock_.now_ms()), created};
  });
}

Result<PlayerProfile> BackendCore::get_player_profile(std::string_view ticket) {
  return read_as<PlayerProfile>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<PlayerProfile> {
    // Dereferenced without a test because read_as has already found this account in the same
    // transaction.
    return PlayerProfile{me, tx.account_by_id(me)->display_name};
  });
}

Result<PlayerProfile> BackendCore::update_display_name(std::string_view ticket, std::string_view display_name) {
  // Tested before the ticket, so an unacceptable name gives a bad request whatever the ticket is.
  if (auto problem = display_name_problem(display_name)) return bad_request(*problem);
  return write_as<PlayerProfile>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<PlayerProfile> {
    const auto holder = tx.account_by_display_name(display_name);
    // Only another player's hold on the name is a conflict; a player may set the name they already
    // have.
    if (holder && holder->player_id != me) return conflict("Display name is already taken");
    tx.set_display_name(me, display_name);
    return PlayerProfile{me, std::string(display_name)};
  });
}

// Looks up any player, not just the caller, whose ticket serves only as the right to ask. The name
// is checked for length alone, not against the rules for choosing a new one.
Result<PlayerProfile> BackendCore::get_account_by_display_name(std::string_view ticket, std::string_view display_name) {
  if (display_name.empty() || display_name.size() > kMaxNameLength) return bad_request("Display name is missing");
  return read_as<PlayerProfile>(ticket, [&](StorageTransaction& tx, const std::string&) -> Result<PlayerProfile> {
    const auto account = tx.account_by_display_name(display_name);
    if (!account) return not_found("User not found");
    return PlayerProfile{account->player_id, account->display_name};
  });
}

Result<UserData> BackendCore::get_user_data(std::string_view ticket, const std::vector<std::string>& keys) {
  return read_as<UserData>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<UserData> {
    // No keys means all of the player's data. With keys, one that has no value is left out of the
    // answer and is not an error.
    if (keys.empty()) return tx.all_user_data(me);
    UserData out;
    for (const auto& key : keys) {
      if (auto value = tx.user_data(me, key)) out.emplace(key, std::move(*value));
    }
    return out;
  });
}

Result<Inventory> BackendCore::get_inventory(std::string_view ticket) {
  return read_as<Inventory>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<Inventory> {
    return tx.balances(me);
  });
}

Result<Statistics> BackendCore::get_statistics(std::string_view ticket, const std::vector<std::string>& names) {
  return read_as<Statistics>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<Statistics> {
    // As with user data, an empty list asks for everything and a statistic without a value is
    // missing from the answer, not reported as 0.
    if (names.empty()) return tx.all_statistics(me);
    Statistics out;
    for (const auto& name : names) {
      if (auto value = tx.statistic(me, name)) out.emplace(name, *value);
    }
    return out;
  });
}

Result<Leaderboard> BackendCore::get_leaderboard(std::string_view ticket, std::string_view statistic, int start_position,
                                                 int max_count) {
  if (auto problem = check_statistic_name(statistic)) return *problem;
  // Positions count from 0, so 0 starts at the top of the board.
  if (start_position < 0) return bad_request("Start position must be at least 0");
  if (max_count < 1 || max_count > kLeaderboardMaxCount) return bad_request("Maximum count must be 1 to 100");
  return read_as<Leaderboard>(ticket, [&](StorageTransaction& tx, const std::string&) -> Result<Leaderboard> {
    return tx.leaderboard_range(statistic, start_position, max_count);
  });
}

// Returns a window of the board with the caller near its middle, shifted where needed to stay
// inside the board.
Result<Leaderboard> BackendCore::get_leaderboard_around_player(std::string_view ticket, std::string_view statistic,
                                                               int max_count) {
  if (auto problem = check_statistic_name(statistic)) return *problem;
  if (max_count < 1 || max_count > kLeaderboardMaxCount) return bad_request("Maximum count must be 1 to 100");
  return read_as<Leaderboard>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<Leaderboard> {
    const auto position = tx.leaderboard_position(statistic, me);
    // A player who is not on this board gets an empty list, not an error.
    if (!position) return Leaderboard{};
    const int size = tx.leaderboard_size(statistic);
    // With 200 entries and max_count 11, position 50 starts at 45 and gives 45 to 55; position 198
    // would start at 193 but is held at 189, so the window stays full. For an even count the spare
    // row falls below the player. The inner max keeps the upper bound at 0 or more on a board
    // shorter than max_count, as std::clamp needs.
    const int start = std::clamp(*position - (max_count - 1) / 2, 0, std::max(0, size - max_count));
    return tx.leaderboard_range(statistic, start, max_count);
  });
}

Result<FriendsList> BackendCore::get_friends_list(std::string_view ticket) {
  return read_as<FriendsList>(ticket, [&](StorageTransaction& tx, const std::string& me) -> Result<FriendsList> {
    return tx.friends(me);
  });
}

Result<FunctionResult> BackendCore::execute_function(std::string_view ticket, std::string_view name,
                                                     const FunctionArgs& args, bool generate_event) {
  // The lookup comes first because it decides the kind of transaction, so an unknown name is
  // refused before the ticket is looked at.
  const auto access = cloud_function_access(name);
  if (!access) return not_found("Unknown cloud function \"" + std::string(name.substr(0, kMaxNameLength)) + "\"");
  std::string caller;
  auto body = [&](StorageTransaction& tx, const std::string& me) -> Result<FunctionResult> {
    FunctionContext context{tx, me, clock_.now_ms(), settings_};
    auto result = run_cloud_function(context, name, args);
    if (!result) return result.error();
    // Kept for the hooks below, which run after the transaction and have no other access to the
    // player id. It is set only once the function has succeeded.
    caller = me;
    return FunctionResult{std::string(name), std::move(result).value()};
  };
  auto outcome = *access == FunctionAccess::Read ? read_as<FunctionResult>(ticket, body)
                                                 : write_as<FunctionResult>(ticket, body);
  // The hooks run after the transaction, outside the body, so a body that the store runs again
  // still gives one event and a failed call gives none.
  if (outcome && generate_event && settings_.on_function_event) settings_.on_function_event(caller, name);
  if (outcome && settings_.on_race_not_counted && name == functions::kMatchResult) {
    const auto& answer = outcome.value().result;
    const auto reason = answer.find(answers::kReason);
    // A missing "counted" entry reads as true, so only an answer that says false and gives a text
    // reason goes further.
    if (answer.value(answers::kCounted, true) == false && reason != answer.end() && reason->is_string()) {
      // The reason must be one that race_refusal_of knows. The hook gets the code of that refusal,
      // not the text from the answer; an unknown reason is not reported.
      if (const auto why = race_refusal_of(reason->get<std::string>())) {
        settings_.on_race_not_counted(caller, race_refusal_code(*why));
      }
    }
  }
  return outcome;
}

Result<LobbyServices> BackendCore::get_lobby_services(std::string_view ticket) {
  // Reads nothing for the answer itself; it checks the ticket and the account and brings out the
  // player id.
  auto player = read_as<std::string>(ticket, [](StorageTransaction&, const std::string& me) -> Result<std::string> {
    return me;
  });
  if (!player) return player.error();
  // Asked outside the transaction: the answer may come from elsewhere than the store.
  std::optional<LobbyServices> where;
  try {
    if (settings_.lobby_services) where = settings_.lobby_services(player.value());
  } catch (const std::exception& e) {
    if (settings_.log) settings_.log(std::string("backend: cannot locate the lobby's services: ") + e.what());
  }
  // An unset lookup, one that threw and one that found nothing all end here, and the caller is
  // told to try again.
  if (!where) return BackendError{ErrorKind::Unavailable, "No room or chat service can take players now; try again"};
  return std::move(*where);
}

// Takes no ticket and returns nothing: a failed write is only logged, so the caller cannot tell
// that the record is missing.
void BackendCore::record_race(const RaceRecord& record) {
  // A record without finish calls or without an instance id is dropped without a log entry.
  if (record.finish_calls.empty() || record.instance_id.empty()) return;
  try {
    storage_.write([&](StorageTransaction& tx) {
      tx.put_race_record(record);
      return true;
    });
  } catch (const std::exception& e) {
    if (settings_.log) settings_.log(std::string("backend: a race record was not stored: ") + e.what());
  }
}

}  // namespace duelrun::backend
