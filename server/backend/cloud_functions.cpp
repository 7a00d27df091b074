// The bodies of the game's cloud functions, with their argument checks and game rules.
// Arguments are text; anything a function needs is validated before it changes anything.
#include "server/backend/cloud_functions.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "protocol/backend/answer_keys.h"
#include "protocol/backend/function_names.h"
#include "server/backend/game_rules.h"

namespace duelrun::backend {
namespace {

using nlohmann::json;
namespace keys = functions::args;
namespace a = answers;

struct RaceRefusalEntry {
  RaceRefusal why;
  std::string_view code;
  std::string_view text;
};

constexpr RaceRefusalEntry kRaceRefusals[] = {
    {RaceRefusal::NotAPlayer, "not_a_player", "Only a player of the match may report it"},
    {RaceRefusal::NoRecord, "no_record", "No race of this room with this player was recorded"},
    {RaceRefusal::NotTwoRacers, "not_two_racers", "The room was not a race of two players"},
    {RaceRefusal::Stranger, "stranger", "The report names a player who was not in the race"},
    {RaceRefusal::NamedNeither, "named_neither", "The race's finish named neither racer"},
    {RaceRefusal::AlreadyPaid, "already_paid", "This race was already counted"},
    {RaceRefusal::NoRace, "no_race", "The room service saw no race in this room"},
    {RaceRefusal::Unconfirmed, "unconfirmed", "The room service could not confirm the race's finish"},
    {RaceRefusal::ImpossibleRunner, "impossible_runner", "A runner of this race moved faster than any runner can"},
    {RaceRefusal::NotPastLine, "not_past_line", "The reporter's runner never passed the line of a race"},
    {RaceRefusal::TooSoon, "too_soon", "This race ended too soon after another race of this player"},
};

const RaceRefusalEntry& refusal_entry(RaceRefusal why) {
  for (const auto& e : kRaceRefusals) {
    if (e.why == why) return e;
  }
  return kRaceRefusals[0];
}

std::string_view race_refusal_text(RaceRefusal why) { return refusal_entry(why).text; }

std::optional<std::string_view> argument(const FunctionArgs& args, std::string_view key) {
  const auto it = args.find(std::string(key));
  if (it == args.end()) return std::nullopt;
  return std::string_view(it->second);
}

// A whole number >= 0 written in decimal digits only (no sign, no blanks).
Result<std::int64_t> count_argument(const FunctionArgs& args, std::string_view key) {
  const auto text = argument(args, key);
  const std::string problem = "Argument \"" + std::string(key) + "\" must be a whole number of at least 0";
  if (!text || text->empty() || text->size() > 15) return bad_request(problem);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size() || value < 0) return bad_request(problem);
  return value;
}

Result<std::string_view> text_argument(const FunctionArgs& args, std::string_view key) {
  const auto text = argument(args, key);
  if (!text || text->empty()) return bad_request("Argument \"" + std::string(key) + "\" is missing");
  if (text->size() > 128) return bad_request("Argument \"" + std::string(key) + "\" is too long");
  return *text;
}

std::int64_t stat_or_zero(FunctionContext& c, std::string_view name) {
  return c.tx.statistic(c.player_id, name).value_or(0);
}

std::string characters_of(FunctionContext& c) {
  return c.tx.user_data(c.player_id, rules::kCharactersKey).value_or(std::string(rules::kStartingCharacters));
}

std::int64_t add_coins(FunctionContext& c, std::int64_t amount) {
  return c.tx.add_to_balance(c.player_id, rules::kCurrency, amount);
}

Result<json> current_version(FunctionContext& c, const FunctionArgs&) {
  return json{{a::kVersion, c.settings.current_version}};
}

// Hands out the starting record once. Later calls (every rename makes one) change nothing, so a
// rename can never reset progress; the grant adds to what is there instead of overwriting it.
Result<json> complete_registration(FunctionContext& c, const FunctionArgs&) {
  const auto account = c.tx.account_by_id(c.player_id);
  const bool already = account->registration_completed;
  if (!already) {
    add_coins(c, rules::kStartingCoins);
    if (!c.tx.user_data(c.player_id, rules::kCharactersKey)) {
      c.tx.set_user_data(c.player_id, rules::kCharactersKey, rules::kStartingCharacters);
    }
    if (!c.tx.user_data(c.player_id, rules::kLevelsKey)) {
      c.tx.set_user_data(c.player_id, rules::kLevelsKey, rules::kStartingLevels);
    }
    if (!c.tx.statistic(c.player_id, rules::kHighScoreStat)) c.tx.set_statistic(c.player_id, rules::kHighScoreStat, 0);
    c.tx.set_registration_completed(c.player_id);
  }
  return json{{a::kCoins, c.tx.balance(c.player_id, rules::kCurrency)},
              {a::kCharacters, characters_of(c)},
              {a::kLevels, c.tx.user_data(c.player_id, rules::kLevelsKey).value_or("")},
              {a::kHighScoreStat, stat_or_zero(c, rules::kHighScoreStat)},
              {a::kAlreadyCompleted, already}};
}

Result<json> player_record(FunctionContext& c, const FunctionArgs&) {
  const auto account = c.tx.account_by_id(c.player_id);
  const std::string characters = c.tx.user_data(c.player_id, rules::kCharactersKey).value_or("0");
  std::int64_t characters_value = 0;
  std::from_chars(characters.data(), characters.data() + characters.size(), characters_value);
  const auto position = c.tx.leaderboard_position(rules::kRatingStat, c.player_id);
  return json{{a::kName, account->display_name},
              {a::kCoins, c.tx.balance(c.player_id, rules::kCurrency)},
              {a::kCharactersInfo, characters_value},
              {a::kScore, stat_or_zero(c, rules::kHighScoreStat)},
              {a::kWins, stat_or_zero(c, rules::kVictoriesStat)},
              {a::kLosses, stat_or_zero(c, rules::kLossesStat)},
              {a::kPlayerRank, position ? *position + 1 : 0},
              {a::kCompleted, account->registration_completed}};
}

// The score must fit the stored 32-bit record and the time the run can have taken: since the
// player's previous "GameOver" or login, on the back-end's own clock.
Result<json> game_over(FunctionContext& c, const FunctionArgs& args) {
  const auto score = count_argument(args, keys::kTotalScore);
  if (!score) return score.error();
  if (score.value() > rules::kMaxScore) return bad_request("Argument \"TS\" must be at most 2147483647");
  const auto since = c.tx.run_clock(c.player_id);
  if (since && score.value() > rules::max_reachable_score(c.now_ms - *since)) {
    return refused("No run reaches this score in the time since the last one");
  }
  c.tx.set_run_clock(c.player_id, c.now_ms);
  const std::int64_t coins = std::min(score.value() / rules::kPointsPerCoin, rules::kMaxCoinsPerRun);
  const std::int64_t balance = add_coins(c, coins);
  const auto previous = c.tx.statistic(c.player_id, rules::kHighScoreStat);
  const bool new_high = !previous || score.value() > *previous;
  if (new_high) c.tx.set_statistic(c.player_id, rules::kHighScoreStat, score.value());
  return json{{a::kCoinsGranted, coins},
              {a::kCoins, balance},
              {a::kHighScore, new_high ? score.value() : *previous},
              {a::kNewHighScore, new_high}};
}

// The new characters string is computed here from the stored one; the client's "Newvalue" must
// agree with it, so a client can only ever unlock the character it names and pays for.
Result<json> unlock_character(FunctionContext& c, const FunctionArgs& args) {
  const auto number = count_argument(args, keys::kCharacterNumber);
  if (!number) return number.error();
  if (number.value() < 1 || number.value() > 5)
    return bad_request(std::string("Argument \"") + keys::kCharacterNumber + "\" must be a character number from 1 to 5");
  const auto claimed = text_argument(args, keys::kNewCharacters);
  if (!claimed) return claimed.error();

  std::string characters = characters_of(c);
  if (characters.size() != 5) characters = std::string(rules::kStartingCharacters);
  const auto index = static_cast<std::size_t>(number.value() - 1);
  if (characters[index] == '1') return conflict("Character already unlocked");
  characters[index] = '1';
  if (claimed.value() != characters)
    return bad_request(std::string("Argument \"") + keys::kNewCharacters + "\" does not match the characters after this unlock");

  const std::int64_t price = rules::kCharacterPrices[index];
  const std::int64_t balance = c.tx.balance(c.player_id, rules::kCurrency);
  if (balance < price) return refused("Not enough coins");
  c.tx.set_balance(c.player_id, rules::kCurrency, balance - price);
  c.tx.set_user_data(c.player_id, rules::kCharactersKey, characters);
  return json{{a::kCoins, balance - price}, {a::kCharacters, characters}, {a::kPrice, price}};
}

// Both phones of a race report it, each from its own side; neither report is believed. The
// race is the room service's record of the latest room of that name the reporter raced in: the
// report must name exactly its two racers, and the reporter is paid the outcome the record's
// first finish call decided (a loser who claims the win is paid the loss), once per record, and
// only what the room service confirmed: a room it saw raced, a finish it could confirm, a winner
// whose runner moved as a runner can, a reporter whose runner passed the report line, and no
// sooner after the reporter's previous paid race than an honest race allows.
// Anything that does not count is still a success, so that a phone's retries end.
Result<json> match_result(FunctionContext& c, const FunctionArgs& args) {
  const auto match_id = text_argument(args, keys::kMatchId);
  if (!match_id) return match_id.error();
  const auto winner = text_argument(args, keys::kWinnerId);
  if (!winner) return winner.error();
  const auto loser = text_argument(args, keys::kLoserId);
  if (!loser) return loser.error();
  for (const char* key : {keys::kWinnerScore, keys::kLoserScore}) {
    const auto score = count_argument(args, key);
    if (!score) return score.error();
  }
  if (winner.value() == loser.value()) return bad_request("A match needs two different players");

  const std::int64_t rating = c.tx.statistic(c.player_id, rules::kRatingStat).value_or(rules::kStartingRating);
  const auto not_counted = [&](RaceRefusal why) -> Result<json> {
    return json{{a::kCounted, false}, {a::kReason, race_refusal_text(why)}, {a::kCoinsGranted, 0},
                {a::kCoins, c.tx.balance(c.player_id, rules::kCurrency)}, {a::kRating, rating}};
  };
  if (winner.value() != c.player_id && loser.value() != c.player_id) return not_counted(RaceRefusal::NotAPlayer);
  const auto race = c.tx.latest_race_record(match_id.value(), c.player_id, c.now_ms - rules::kMatchReportWindowMs);
  if (!race) return not_counted(RaceRefusal::NoRecord);
  if (race->racers.size() != 2) return not_counted(RaceRefusal::NotTwoRacers);
  const std::string other(winner.value() == c.player_id ? loser.value() : winner.value());
  if (race->racer(other) == nullptr) return not_counted(RaceRefusal::Stranger);
  const std::string& decided = race->winner_id();
  const RaceRecord::Racer* decided_racer = race->racer(decided);
  if (decided_racer == nullptr) return not_counted(RaceRefusal::NamedNeither);
  if (c.tx.race_paid(race->instance_id, c.player_id)) return not_counted(RaceRefusal::AlreadyPaid);
  if (!race->raced) return not_counted(RaceRefusal::NoRace);
  if (race->finish_calls.front().confirmation == RaceRecord::Confirmation::None) {
    return not_counted(RaceRefusal::Unconfirmed);
  }
  const RaceRecord::Racer& me = *race->racer(c.player_id);
  if (decided_racer->too_fast || me.too_fast) return not_counted(RaceRefusal::ImpossibleRunner);
  if (!me.past_line) return not_counted(RaceRefusal::NotPastLine);
  const std::int64_t finished = race->finished_ms();
  if (c.tx.paid_race_finished_between(c.player_id, finished - rules::kMinRaceSpacingMs,
                                      finished + rules::kMinRaceSpacingMs)) {
    return not_counted(RaceRefusal::TooSoon);
  }
  const bool rated = c.tx.paid_races_against(c.player_id, other, c.now_ms - rules::kRatingDayMs) <
                     rules::kRatedRacesPerPairPerDay;

  c.tx.mark_race_paid(race->instance_id, c.player_id, c.now_ms);
  const bool won = decided == c.player_id;
  const std::int64_t coins = won ? rules::kWinCoins : rules::kLossCoins;
  const std::int64_t balance = add_coins(c, coins);
  const std::string_view counter = won ? rules::kVictoriesStat : rules::kLossesStat;
  c.tx.set_statistic(c.player_id, counter, stat_or_zero(c, counter) + 1);
  std::int64_t new_rating = rating;
  if (rated) {
    new_rating = won ? rating + rules::kWinRating : std::max<std::int64_t>(0, rating - rules::kLossRating);
    c.tx.set_statistic(c.player_id, rules::kRatingStat, new_rating);
  }
  return json{{a::kCounted, true}, {a::kOutcome, won ? "win" : "loss"}, {a::kCoinsGranted, coins},
              {a::kCoins, balance}, {a::kRating, new_rating}};
}

// Refusals here are answers, not failures: the hub shows "Message" to the player.
Result<json> add_friend(FunctionContext& c, const FunctionArgs& args) {
  const auto other = argument(args, keys::kFriendId);
  if (!other || *other == c.player_id || !c.tx.account_by_id(*other)) return json{{a::kMessage, a::kInvalidParams}};
  // Two statements, not one `||`: g++ 12 mis-tracks the conditionally built optional temporary
  // (UBSan reads its engaged flag uninitialised).
  const bool sent = c.tx.friend_tag(c.player_id, *other).has_value();
  const bool received = !sent && c.tx.friend_tag(*other, c.player_id).has_value();
  if (sent || received) return json{{a::kMessage, a::kAlreadyFriends}};
  c.tx.put_friend(c.player_id, *other, "AP");
  c.tx.put_friend(*other, c.player_id, "GP");
  return json{{a::kMessage, a::kDone}};
}

Result<json> confirm_friend_request(FunctionContext& c, const FunctionArgs& args) {
  const auto other = text_argument(args, keys::kFriendId);
  if (!other) return other.error();
  if (c.tx.friend_tag(c.player_id, other.value()) != "GP") return not_found("No friend request from this player");
  c.tx.put_friend(c.player_id, other.value(), "CD");
  c.tx.put_friend(other.value(), c.player_id, "CD");
  return json{{a::kMessage, a::kDone}};
}

Result<json> remove_friend_request(FunctionContext& c, const FunctionArgs& args) {
  const auto other = text_argument(args, keys::kFriendId);
  if (!other) return other.error();
  // Two statements for the same g++ 12 reason as in add_friend.
  const bool mine = c.tx.friend_tag(c.player_id, other.value()).has_value();
  const bool theirs = c.tx.friend_tag(other.value(), c.player_id).has_value();
  if (!mine && !theirs) return not_found("This player is not in your friends list");
  c.tx.remove_friend(c.player_id, other.value());
  c.tx.remove_friend(other.value(), c.player_id);
  return json{{a::kMessage, a::kDone}};
}

struct FunctionEntry {
  std::string_view name;
  FunctionAccess access;
  Result<json> (*body)(FunctionContext&, const FunctionArgs&);
};

constexpr FunctionEntry kFunctions[] = {
    {functions::kCurrentVersion, FunctionAccess::Read, current_version},
    {functions::kCompleteRegistration, FunctionAccess::Write, complete_registration},
    {functions::kPlayerRecord, FunctionAccess::Read, player_record},
    {functions::kGameOver, FunctionAccess::Write, game_over},
    {functions::kUnlockCharacter, FunctionAccess::Write, unlock_character},
    {functions::kMatchResult, FunctionAccess::Write, match_result},
    {functions::kAddFriend, FunctionAccess::Write, add_friend},
    {functions::kConfirmFriendRequest, FunctionAccess::Write, confirm_friend_request},
    {functions::kRemoveFriendRequest, FunctionAccess::Write, remove_friend_request},
};

const FunctionEntry* find_function(std::string_view name) {
  for (const auto& entry : kFunctions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

std::string_view race_refusal_code(RaceRefusal why) { return refusal_entry(why).code; }

std::optional<RaceRefusal> race_refusal_of(std::string_view reason) {
  for (const auto& e : kRaceRefusals) {
    if (e.text == reason) return e.why;
  }
  return std::nullopt;
}

std::optional<FunctionAccess> cloud_function_access(std::string_view name) {
  const auto* entry = find_function(name);
  if (entry == nullptr) return std::nullopt;
  return entry->access;
}

Result<nlohmann::json> run_cloud_function(FunctionContext& context, std::string_view name, const FunctionArgs& args) {
  const auto* entry = find_function(name);
  if (entry == nullptr) return not_found("Unknown cloud function \"" + std::string(name) + "\"");
  return entry->body(context, args);
}

}  // namespace duelrun::backend
