// Names of the backend operations, for logs and fault injection messages.
// Listed in the order of BackendOperation.
#include "platform/backend/backend_client.h"

namespace duelrun::backend {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets a compiler warn when an operation is added to the enum without a name here.
std::string_view backend_operation_name(BackendOperation operation) {
  switch (operation) {
    case BackendOperation::LoginWithDeviceId: return "login_with_device_id";
    case BackendOperation::GetPlayerProfile: return "get_player_profile";
    case BackendOperation::UpdateDisplayName: return "update_display_name";
    case BackendOperation::GetAccountByDisplayName: return "get_account_by_display_name";
    case BackendOperation::GetUserData: return "get_user_data";
    case BackendOperation::GetInventory: return "get_inventory";
    case BackendOperation::GetStatistics: return "get_statistics";
    case BackendOperation::GetLeaderboard: return "get_leaderboard";
    case BackendOperation::GetLeaderboardAroundPlayer: return "get_leaderboard_around_player";
    case BackendOperation::GetFriendsList: return "get_friends_list";
    case BackendOperation::ExecuteFunction: return "execute_function";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "unknown";
}

}  // namespace duelrun::backend
