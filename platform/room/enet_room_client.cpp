// The ENet room client: a session that opens a fresh ENet link on every connect and reconnect.
// The link takes the client's disconnect time-out as its ENet peer time-out.
#include "platform/room/enet_room_client.h"

#include "platform/room/enet_link.h"
#include "platform/room/room_protocol.h"

namespace duelrun::room {

EnetRoomClient::EnetRoomClient(std::string host, int port)
    : RoomClientSession(wall_clock,
                        [this](std::int32_t timeout_ms) {
                          return std::make_unique<EnetLink<RoomProtocol>>(host_, port_, timeout_ms);
                        }),
      host_(std::move(host)),
      port_(port) {}

}  // namespace duelrun::room
