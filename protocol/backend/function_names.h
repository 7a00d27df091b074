// The back-end's cloud functions and their argument keys, as the phone calls them and the
// service dispatches them. Arguments travel as text under these keys.
#pragma once

namespace duelrun::backend::functions {

inline constexpr char kCurrentVersion[] = "CurrentVersion";
inline constexpr char kCompleteRegistration[] = "CompleteRegisteration";
inline constexpr char kPlayerRecord[] = "_User_data_Quillon_funx";
inline constexpr char kGameOver[] = "GameOver";          // args::kTotalScore
inline constexpr char kUnlockCharacter[] = "UC";         // args::kCharacterNumber, args::kNewCharacters
inline constexpr char kMatchResult[] = "Match_Result";   // the five match keys below
inline constexpr char kAddFriend[] = "AddFriend";        // args::kFriendId
inline constexpr char kConfirmFriendRequest[] = "ConfirmFriendRequest";  // args::kFriendId
inline constexpr char kRemoveFriendRequest[] = "RemoveFriendRequest";    // args::kFriendId

namespace args {
inline constexpr char kTotalScore[] = "TS";
inline constexpr char kCharacterNumber[] = "CNum";
inline constexpr char kNewCharacters[] = "Newvalue";
inline constexpr char kMatchId[] = "match_id";
inline constexpr char kWinnerId[] = "winner_id";
inline constexpr char kWinnerScore[] = "winner_Score";
inline constexpr char kLoserId[] = "loser_id";
inline constexpr char kLoserScore[] = "loser_score";
inline constexpr char kFriendId[] = "FID";
}  // namespace args

}  // namespace duelrun::backend::functions
