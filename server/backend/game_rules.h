// The game's economy and record names as the backend applies them: amounts, prices, keys.
// The client shows prices too, but only these values decide what a player pays and earns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/backend/answer_keys.h"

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

// The fastest a score can grow. The runner moves at its speed plus its boost term: the speed
// rises in steps of 0.25 while below 20 (so never above 20.25), the boost term is 1 without a
// boost and at most 8 with one. Each unit of distance is worth 2 points, and a 30-unit tile
// holds at most 4 fruit, the best worth 9 points.
inline constexpr double kTopRunSpeed = 20.25 + 8;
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
