// The backend core: one logic behind every transport (in-process client, HTTP daemon).
// Accounts, sessions, player data, leaderboards, friends and the game's cloud functions.
//
// Invariants — what holds for every call, whoever hosts the core:
//
// Identity.
//  - The only call that takes no session ticket is login_with_device_id. A device id names at
//    most one account; the account is made only when the caller asks for it (create_account),
//    and an unknown device without that flag fails with NotFound and the message text
//    "User not found" exactly (the game branches on that text).
//  - Player ids are 16 lowercase hex digits from a CSPRNG, fixed for the account's life.
//  - Every other call presents the ticket that login returned. The call acts for the player the
//    ticket names and for no one else: no argument, field or function input can redirect it.
//    Ids in arguments ("FID", "winner_id", "loser_id") only ever name the *other* party, and a
//    function that changes a record changes the caller's (friend entries change both sides of
//    the one pair the caller is in).
//  - Tickets are HMAC-SHA256 signed with the settings' key and carry their expiry (24 hours by
//    default). Missing, malformed, forged, or naming no account: Unauthorized. Genuine but
//    expired: SessionExpired with the message "Session expired", so that a client logs in again
//    instead of giving up. The key and tickets are never written to a log or an error message.
//
// Who may change what.
//  - Clients cannot write currency, statistics or user data directly; those change only through
//    the cloud functions, which apply the game's amounts (rules in game_rules.h). Reads of all
//    three are free for the owner.
//  - Display names are unique (case-insensitive for ASCII), 5 to 12 characters, never empty and
//    never the placeholder "XXX". Anyone logged in may look an account up by display name and
//    read leaderboards; each entry shows only id, display name, position and value.
//  - "Match_Result" pays only against the room service's record of a race (record_race): the
//    latest recorded room of the reported name that the reporter raced in, finished at most ten
//    minutes before, whose two racers are exactly the two players the report names. The
//    reporter is paid the outcome the record's first finish call decided, once per record, and
//    only when the room service's verdicts confirm it (a race was seen, the finish confirmed,
//    the winner's runner possible, the reporter's past the line) and no other paid race of the
//    reporter finished within kMinRaceSpacingMs; a pair moves the rating at most
//    kRatedRacesPerPairPerDay times a day (game_rules.h). Every other report succeeds with
//    "Counted": false and a "Reason", changes nothing, and is told to on_race_not_counted.
//  - "GameOver" refuses a score above 2^31 - 1, or above what a run could reach in the time
//    since the player's previous "GameOver" or login (game_rules.h).
//
// Durability and atomicity.
//  - Each call is one storage transaction. A call that fails, for any reason (refusal, bad
//    input, storage failure), changes nothing: its transaction is rolled back whole.
//  - A call that succeeded has committed before it returns, so once its answer is sent the
//    write survives a killed service (WAL with synchronous NORMAL on SQLite).
//  - The core holds no per-player state in memory: any number of cores over one shared store
//    give the same answers, which is how the service scales out.
//
// Time comes only from the injected SharedClock (ticket expiry, the match-report window, run times).
// The core is safe to call from many threads at once; the storage serialises writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/backend/backend_error.h"
#include "protocol/backend/backend_types.h"
#include "protocol/backend/race_record.h"
#include "protocol/clock.h"
#include "server/backend/backend_settings.h"
#include "server/backend/storage.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::backend {

inline constexpr int kLeaderboardMaxCount = 100;

class BackendCore final : public RaceRecordSink {
 public:
  BackendCore(Storage& storage, const SharedClock& clock, BackendSettings settings);

  Result<LoginResult> login_with_device_id(std::string_view device_id, bool create_account);

  Result<PlayerProfile> get_player_profile(std::string_view ticket);
  Result<PlayerProfile> update_display_name(std::string_view ticket, std::string_view display_name);
  Result<PlayerProfile> get_account_by_display_name(std::string_view ticket, std::string_view display_name);

  // An empty list of keys or names asks for all of them; missing ones are left out of the reply.
  Result<UserData> get_user_data(std::string_view ticket, const std::vector<std::string>& keys);
  Result<Inventory> get_inventory(std::string_view ticket);
  Result<Statistics> get_statistics(std::string_view ticket, const std::vector<std::string>& names);

  // max_count is 1..100. Around the player: a window of up to max_count entries that contains
  // the player, centred where the board allows; empty if the player has no value there.
  Result<Leaderboard> get_leaderboard(std::string_view ticket, std::string_view statistic, int start_position,
                                      int max_count);
  Result<Leaderboard> get_leaderboard_around_player(std::string_view ticket, std::string_view statistic,
                                                    int max_count);

  Result<FriendsList> get_friends_list(std::string_view ticket);

  Result<FunctionResult> execute_function(std::string_view ticket, std::string_view name, const FunctionArgs& args,
                                          bool generate_event);

  // The room and chat services the caller's phone connects to from the lobby, as the settings'
  // lobby_services answers for the ticket's player. Unavailable when it names none.
  Result<LobbyServices> get_lobby_services(std::string_view ticket);

  // Stores the room service's record of a race; a storage failure is logged, not thrown.
  void record_race(const RaceRecord& record) override;

  const SharedClock& clock() const { return clock_; }

 private:
  template <class T, class Body>
  Result<T> read_as(std::string_view ticket, Body&& body);
  template <class T, class Body>
  Result<T> write_as(std::string_view ticket, Body&& body);
  template <class T, class Body>
  Result<T> guarded(Body&& body);

  Storage& storage_;
  const SharedClock& clock_;
  BackendSettings settings_;
  SessionTickets tickets_;
};

}  // namespace duelrun::backend
