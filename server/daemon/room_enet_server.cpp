// The room core's ENet transport: its codec bound into the generic service host.
// Port and socket buffers are the daemon's options; the rules all live in the core.
#include "server/daemon/room_enet_server.h"

#include <optional>

#include "protocol/room/room_wire.h"

namespace duelrun::server {

struct RoomServerProtocol {
  using Core = room::RoomCore;
  using ToClient = room::ServerMessage;
  static std::string encode_reply(const ToClient& m) { return room::encode(m); }
  static room::Decoded<room::ClientMessage> decode_request(std::string_view bytes) {
    return room::decode_client_message(bytes);
  }
  static bool unreliable(const ToClient& m) { return room::is_unreliable(m); }
  static bool ends_connection(const ToClient& m) {
    return std::holds_alternative<room::to_client::Disconnected>(m) ||
           std::holds_alternative<room::to_client::ConnectRefused>(m);
  }
  static bool admits(const ToClient& m) { return std::holds_alternative<room::to_client::Connected>(m); }
  static std::optional<ToClient> answer_to_malformed(const std::string& error) {
    return room::to_client::OperationFailed{room::Operation::Unknown, room::ErrorCode::MalformedMessage, error};
  }
};

RoomEnetServer::RoomEnetServer(room::RoomCore& core, std::function<void(std::string_view)> log, EnetHostOptions options)
    : host_(std::make_unique<EnetServiceHost<RoomServerProtocol>>(core, std::move(log), options)) {}
RoomEnetServer::~RoomEnetServer() = default;
int RoomEnetServer::bind(const std::string& listen, int port) { return host_->bind(listen, port); }
void RoomEnetServer::start() { host_->start(); }
void RoomEnetServer::stop() { host_->stop(); }
std::uint64_t RoomEnetServer::malformed_requests() const { return host_->malformed_requests(); }

}  // namespace duelrun::server
