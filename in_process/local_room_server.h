// The room service in process: the room core behind links with simulated delay and cuts.
// Tests, the headless harness and the embedded default share one of these between their phones.
#pragma once

#include "in_process/local_server.h"
#include "platform/room/room_protocol.h"
#include "server/room/room_core.h"

namespace duelrun::room {

using LocalRoomServer = LocalServer<RoomProtocol, RoomCore>;

}  // namespace duelrun::room
