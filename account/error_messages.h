// Every message the game shows through the error console, letter for letter (some end in
// a blank). The comment says which form shows it and when.
#pragma once

namespace duelrun::ErrorMessages {

// connection form: touch-to-start or its manual probe found no connection
inline constexpr const char* kNoInternet = "Unable to find Internet Connection";
// general: login failed with any message but "User not found"
inline constexpr const char* kLoginFailed = "Failed to login Error 010 ";
// general: the version check call failed or its reply was malformed
inline constexpr const char* kVersionCrash = "Version Crash Code C01";
// general: no networking object to destroy
inline constexpr const char* kNetworkIssue = "Network Issue Error 030";
// connection form: the record read failed and the probe failed
inline constexpr const char* kConnectionError = "Connection error";
// general: the profile read failed
inline constexpr const char* kProfileFailed = "Server Error 080";
// general: the user data read failed and the probe failed
inline constexpr const char* kUserDataFailed = "Server fetch failed Error BE030";
// general: the coins read failed and the probe failed
inline constexpr const char* kCoinsFailed = "Server Error PF40";
// general: the statistics read failed and the probe failed
inline constexpr const char* kStatsFailed = "Server fetch failed Error PF050";
// general: "CompleteRegisteration" or "Match_Result" failed and the probe failed
inline constexpr const char* kRegistrationOrResultFailed = "Server Error PF20";
// general: "UC" (character unlock) failed
inline constexpr const char* kUnlockFailed = "Server not Responding Error 040";
// general: "GameOver" (endless result) failed
inline constexpr const char* kGameOverFailed = "Server Error 120";
// general: "ConfirmFriendRequest" failed
inline constexpr const char* kConfirmFriendFailed = "Server Error 100";
// general: friends refresh while the room client is not connected, and the probe failed
inline constexpr const char* kFriendsConnectionLost = "Connection Lost Cause ICEC04";
// general: match manager started without internet reachability
inline constexpr const char* kNoServerConnection = "Unable to Connect with server Internet Connection";
// general: quick match while the connection drops / opponent silent, and the probe failed;
// connection form: room service disconnected and the probe failed
inline constexpr const char* kRoomConnectionLost = "Connection Lost Cause ICEC01";
// general: room service disconnected while a clean restart is under way
inline constexpr const char* kLostDuringRestart = "Connection Lost UKE01";
// connection form: chat service disconnected and the probe failed
inline constexpr const char* kChatConnectionLost = "Connection Lost Cause ICEC02";
// general: race ended as a win without the own runner's controller
inline constexpr const char* kUnknownError = "Unknown Error Application Failed Error 01";

}  // namespace duelrun::ErrorMessages
