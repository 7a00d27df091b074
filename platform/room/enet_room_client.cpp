// The ENet room client: a session that opens a fresh ENet link on every connect, reconnect and
// redirect. The link takes the client's disconnect time-out as its ENet peer time-out.
#include "platform/room/enet_room_client.h"

#include <string>

#include "platform/link/enet_link.h"
#include "platform/room/room_protocol.h"

namespace duelrun::room {

std::optional<HostPort> redirect_target(const std::string& address) {
  if (address.find(':') == std::string::npos) return std::nullopt;
  auto where = read_host_port(address, AddressUse::Connect);
  return where.address ? *std::move(where.address) : HostPort{address, 0};
}

namespace {

// The link to the shard a redirect named, or nothing when the service's own address applies.
std::unique_ptr<RoomLink> shard_link(const std::string& address, std::int32_t timeout_ms) {
  const auto shard = redirect_target(address);
  if (!shard) return nullptr;
  return std::make_unique<link::EnetLink<RoomProtocol>>(shard->host, shard->port, timeout_ms);
}

}  // namespace

EnetRoomClient::EnetRoomClient(std::string host, int port)
    : RoomClientSession(wall_clock,
                        [host = std::move(host), port](std::int32_t timeout_ms,
                                                       const std::string& address) -> std::unique_ptr<RoomLink> {
                          if (auto shard = shard_link(address, timeout_ms)) return shard;
                          return std::make_unique<link::EnetLink<RoomProtocol>>(host, port, timeout_ms);
                        }) {}

EnetRoomClient::EnetRoomClient(link::ServiceLocator locate)
    : RoomClientSession(wall_clock,
                        [locate = std::move(locate)](std::int32_t timeout_ms,
                                                     const std::string& address) -> std::unique_ptr<RoomLink> {
                          // A redirect names its shard itself; every other connection asks first.
                          if (auto shard = shard_link(address, timeout_ms)) return shard;
                          return std::make_unique<link::LocatedLink<ClientMessage, ServerMessage>>(
                              locate,
                              [](const link::ServiceAddress& where, std::int32_t timeout) {
                                return std::make_unique<link::EnetLink<RoomProtocol>>(where.host, where.port, timeout);
                              },
                              timeout_ms);
                        }) {}

}  // namespace duelrun::room
