// What the race's result screens and its add-friend button say, letter for letter: content
// builds the panels and tabs with these texts, and the race's components write them.
#pragma once

namespace duelrun::RaceTexts {

// the win panel's title
inline constexpr const char* kWinTitle = "You win";
// the winner's tab
inline constexpr const char* kWinTab = "You win!";
// the result count-up's heading after a win
inline constexpr const char* kResultWin = "You Win";
// the lose panel's title, the loser's tab and the result count-up's heading after a loss
inline constexpr const char* kLose = "You lose";
// the abandon panel's title and its tab
inline constexpr const char* kAbandoned = "Race abandoned";
// the add-friend button once the request went out, and when the two are friends already
inline constexpr const char* kRequestSent = "Request sended";
inline constexpr const char* kAlreadyAdded = "Already Added";

}  // namespace duelrun::RaceTexts
