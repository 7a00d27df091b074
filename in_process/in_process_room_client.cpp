// The in-process room client: a session whose every connection is a link of the local server.
// The conditions object outlives reconnects, so a cut phone stays cut when it tries again.
#include "in_process/in_process_room_client.h"

namespace duelrun::room {

InProcessRoomClient::InProcessRoomClient(LocalRoomServer& server)
    : RoomClientSession(server.clock(), [&server, this](std::int32_t) { return server.open_link(conditions_); }),
      conditions_(std::make_shared<LinkConditions>()) {}

}  // namespace duelrun::room
