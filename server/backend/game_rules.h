// The game's economy and record names as the backend applies them: amounts, prices, keys.
// The client shows prices too, but only these values decide what a player pays and earns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/backend/answer_keys.h"
#include "protocol/room/race_calls.h"

namespace duelrun::backend::rules {

inline constexpr std::string_view kCurrency = records::kCurrency;

inline constexpr std::string_view kCharactersKey = records::kCharactersKey;
inline constexpr std::string_view kLevelsKey = records::kLevelsKey;
inline constexpr std::string_view kHighScoreStat = records::kHighScoreStat;
inline constexpr std::string_view kVictoriesStat = records::kVictoriesStat;
inline constexpr std::string_view kLossesStat = records::kLossesStat;
inline constexpr std::string_view kRatingStat = records::kRatingStat;

// Every new account is on the rating leaderboard from its first login.
inline constexpr std::int64_t kStartingRating = 1000;

// What the first "CompleteRegisteration" hands out.
inline constexpr std::int64_t kStartingCoins = 150;
inline constexpr std::string_view kStartingCharacters = "11000";
inline constexpr std::string_view kStartingLevels = "1";

// "GameOver": one coin per 10 points of the run, at most 500 a run.
inline constexpr std::int64_t kPointsPerCoin = 10;
inline constexpr std::int64_t kMaxCoinsPerRun = 500;

// Unlock prices of characters 1..5.
inline constexpr std::array<std::int64_t, 5> kCharacterPrices{0, 0, 9500, 21000, 24000};

// "Match_Result", applied to the reporting player only.
inline constexpr std::int64_t kWinCoins = 50;
inline constexpr std::int64_t kLossCoins = 10;
inline constexpr std::int64_t kWinRating = 25;
inline constexpr std::int64_t kLossRating = 15;
// A report names its race by room name, and room names repeat: a report counts only for a
// race of that name that finished at most this long before it.
inline constexpr std::int64_t kMatchReportWindowMs = 10 * 60 * 1000;
// Race rewards are bounded by time as "GameOver"'s are: an account is paid for a race only when
// no other race it was paid for finished within this much of it, on the room service's clock.
// Between two finishes one phone passes at least the pre-game countdown (7 s from the panel to
// the race scene), the start handshake (three steps 1 s apart) and the run from the spawn point
// past the report line at the top speed (106 units, 3.8 s): 13.8 s. A second and a half less
// allows for the clocks of two room daemons.
inline constexpr std::int64_t kMinRaceSpacingMs = 12'000;
// A win and a loss move the rating for the same two accounts at most this many times in a day
// (of the back-end's clock); later races of the pair still pay coins and count as wins and
// losses. Friends who race each other all evening keep their rewards; two accounts working
// together move each other's rating by at most 3 * 25 a day, so a farm needs many real
// opponents, each of whom it must really outrun.
inline constexpr std::int64_t kRatedRacesPerPairPerDay = 3;
inline constexpr std::int64_t kRatingDayMs = 24 * 60 * 60 * 1000;

// The fastest a score can grow. The runner moves at most at the top speed (race_calls.h). Each
// unit of distance is worth 2 points, and a 30-unit tile holds at most 4 fruit, the best worth
// 9 points.
inline constexpr double kTopRunSpeed = room::race_calls::kTopRunSpeed;
inline constexpr double kMaxPointsPerUnit = 2 + 4 * 9 / 30.0;
inline constexpr double kMaxPointsPerSecond = kTopRunSpeed * kMaxPointsPerUnit;  // about 90

// "GameOver" refuses a score no run could reach in the time since the player's previous
// "GameOver" or login: twice the fastest rate, plus about a second at that rate for the steps
// of the two clocks. The slack is small because every call earns it afresh.
inline constexpr std::int64_t kScoreHeadStart = 100;
inline constexpr std::int64_t max_reachable_score(std::int64_t elapsed_ms) {
  if (elapsed_ms < 0) elapsed_ms = 0;
  return kScoreHeadStart + static_cast<std::int64_t>(2 * kMaxPointsPerSecond * static_cast<double>(elapsed_ms) / 1000);
}
// The stored score is a 32-bit int.
inline constexpr std::int64_t kMaxScore = 2'147'483'647;

}  // namespace duelrun::backend::rules
