// The ENet room client: a session that opens a fresh ENet link on every connect and reconnect.
// The link takes the client's disconnect time-out as its ENet peer time-out.
#include "platform/room/enet_room_client.h"

#include <exception>
#include <string>

#include "platform/room/enet_link.h"
#include "platform/room/room_protocol.h"

namespace duelrun::room {

EnetRoomClient::EnetRoomClient(std::string host, int port)
    : RoomClientSession(wall_clock,
                        [this](std::int32_t timeout_ms, const std::string& address) {
                          // A shard's "host:port" (the port after the last colon); empty: the service's own.
                          const auto colon = address.rfind(':');
                          if (address.empty() || colon == std::string::npos) {
                            return std::make_unique<EnetLink<RoomProtocol>>(host_, port_, timeout_ms);
                          }
                          int shard_port = 0;
                          try {
                            shard_port = std::stoi(address.substr(colon + 1));
                          } catch (const std::exception&) {
                            shard_port = 0;  // an unusable address: the link fails like an unreachable host
                          }
                          return std::make_unique<EnetLink<RoomProtocol>>(address.substr(0, colon), shard_port, timeout_ms);
                        }),
      host_(std::move(host)),
      port_(port) {}

}  // namespace duelrun::room
