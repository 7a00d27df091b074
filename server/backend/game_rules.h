// The game's economy and record names as the backend applies them: amounts, prices, keys.
// The client shows prices too, but only these values decide what a player pays and earns.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace duelrun::backend::rules {

inline constexpr std::string_view kCurrency = "CO";

inline constexpr std::string_view kCharactersKey = "CharactersK";
inline constexpr std::string_view kLevelsKey = "LevelsK";
inline constexpr std::string_view kHighScoreStat = "ScoreK";
inline constexpr std::string_view kVictoriesStat = "Total_Victories";
inline constexpr std::string_view kLossesStat = "Total_Losses";
inline constexpr std::string_view kRatingStat = "Player Rank";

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
// Room names repeat over time, so a match id identifies one match only within this window.
inline constexpr std::int64_t kMatchReportWindowMs = 10 * 60 * 1000;

}  // namespace duelrun::backend::rules
