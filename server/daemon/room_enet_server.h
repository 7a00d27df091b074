// The room service of duelrun-server: the room core behind an ENet host on UDP (17841 by default).
// Requests are decoded here; an unreadable one is answered with MalformedMessage and changes nothing.
#pragma once

#include <memory>
#include <string>

#include "server/daemon/enet_service_host.h"
#include "server/room/room_core.h"

namespace duelrun::server {

struct RoomServerProtocol;

class RoomEnetServer {
 public:
  RoomEnetServer(room::RoomCore& core, std::function<void(std::string_view)> log, EnetHostOptions options = {});
  ~RoomEnetServer();
  int bind(const std::string& listen, int port);
  void start();
  void stop();
  // A drain: see EnetServiceHost::start_draining.
  void start_draining(std::chrono::steady_clock::time_point deadline);
  void finish_draining();
  std::uint64_t malformed_requests() const;
  std::size_t rooms_open() const;  // as of the last tick; any thread
  // Takes this shard's WebSocket upgrades (see EnetServiceHost::websocket_acceptor).
  WebSocketAcceptor websocket_acceptor();

 private:
  std::unique_ptr<EnetServiceHost<RoomServerProtocol>> host_;
};

}  // namespace duelrun::server
