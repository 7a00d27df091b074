// What the back-end answers and keeps that the phone reads back by name: the keys of the cloud
// functions' answers, the words of the friend calls' "Message", and the names of the player's
// currency, user data, statistics and leaderboard.
#pragma once

namespace duelrun::backend {

namespace answers {
inline constexpr char kVersion[] = "version";  // "CurrentVersion"
inline constexpr char kCoins[] = "Coins";      // the balance after the call
inline constexpr char kCoinsGranted[] = "CoinsGranted";
// "CompleteRegisteration"
inline constexpr char kCharacters[] = "CharactersK";
inline constexpr char kLevels[] = "LevelsK";
inline constexpr char kHighScoreStat[] = "ScoreK";
inline constexpr char kAlreadyCompleted[] = "AlreadyCompleted";
// The player record
inline constexpr char kName[] = "Name";
inline constexpr char kCharactersInfo[] = "Charactersinfo";
inline constexpr char kScore[] = "Score";
inline constexpr char kWins[] = "Wins";
inline constexpr char kLosses[] = "Loses";
inline constexpr char kPlayerRank[] = "PlayerRank";
inline constexpr char kCompleted[] = "Completed";
// "GameOver"
inline constexpr char kHighScore[] = "HighScore";
inline constexpr char kNewHighScore[] = "NewHighScore";
// "UC"
inline constexpr char kPrice[] = "Price";
// "Match_Result"
inline constexpr char kCounted[] = "Counted";
inline constexpr char kReason[] = "Reason";
inline constexpr char kOutcome[] = "Outcome";  // "win" or "loss"
inline constexpr char kRating[] = "Rating";
// The friend calls
inline constexpr char kMessage[] = "Message";
inline constexpr char kDone[] = "Done";
inline constexpr char kAlreadyFriends[] = "UsersAlreadyFriends";
inline constexpr char kInvalidParams[] = "InvalidParams";
}  // namespace answers

// The player's stored record, as the phone asks for it.
namespace records {
inline constexpr char kCurrency[] = "CO";
inline constexpr char kCharactersKey[] = "CharactersK";
inline constexpr char kLevelsKey[] = "LevelsK";
inline constexpr char kHighScoreStat[] = "ScoreK";
inline constexpr char kVictoriesStat[] = "Total_Victories";
inline constexpr char kLossesStat[] = "Total_Losses";
inline constexpr char kRatingStat[] = "Player Rank";  // also the leaderboard's name
}  // namespace records

}  // namespace duelrun::backend
