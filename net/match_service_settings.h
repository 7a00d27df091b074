// The app's stored service settings: which deployment and app version the phone joins. The
// wiring provides them through App::services() beside the room and chat clients; a phone
// without them uses these defaults.
#pragma once

#include <string>

#include "protocol/client_version.h"
#include "protocol/room/room_types.h"

namespace duelrun {

struct MatchServiceSettings {
  room::AppSettings room{"duelrun", std::string(kClientVersion), "local"};
  std::string chatAppId = "duelrun";
};

}  // namespace duelrun
