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
  // One stream per sender and view: a newer record replaces one still waiting to be written.
  static std::optional<std::uint64_t> stream_key(const ToClient& m) {
    const auto* stream = std::get_if<room::to_client::Stream>(&m);
    if (stream == nullptr) return std::nullopt;
    return (std::uint64_t{static_cast<std::uint32_t>(stream->sender)} << 32) | static_cast<std::uint32_t>(stream->view_id);
  }
  static bool ends_connection(const ToClient& m) {
    return std::holds_alternative<room::to_client::Disconnected>(m) ||
           std::holds_alternative<room::to_client::ConnectRefused>(m);
  }
  static bool admits(const ToClient& m) { return std::holds_alternative<room::to_client::Connected>(m); }
  static std::optional<ToClient> answer_to_malformed(const std::string& error) {
    return room::to_client::OperationFailed{room::Operation::Unknown, room::ErrorCode::MalformedMessage, error};
  }

  static constexpr std::string_view kMetricPrefix = "duelrun_room";
  // The name of the reason for the two kinds of message that turn a client down, and nothing for
  // the others. The result is a view, so the name must outlive the call.
  static std::optional<std::string_view> refusal(const ToClient& m) {
    if (const auto* failed = std::get_if<room::to_client::OperationFailed>(&m)) return room::error_code_name(failed->code);
    if (const auto* refused = std::get_if<room::to_client::ConnectRefused>(&m)) return room::disconnect_cause_name(refused->cause);
    return std::nullopt;
  }
  // A draining service starts no race: it takes no new room and no newcomer to one, but lets a
  // dropped racer back into its room.
  static std::optional<ToClient> refusal_while_draining(const room::ClientMessage& m) {
    static constexpr const char* kWhy = "The room service is shutting down";
    using room::Operation;
    // Each refusal names the operation it answers, so the client can tell which of its requests
    // failed.
    if (std::holds_alternative<room::to_server::CreateRoom>(m))
      return room::to_client::OperationFailed{Operation::CreateRoom, room::ErrorCode::RoomClosed, kWhy};
    if (std::holds_alternative<room::to_server::JoinRoom>(m))
      return room::to_client::OperationFailed{Operation::JoinRoom, room::ErrorCode::RoomClosed, kWhy};
    // A random join names no room, so it is answered as finding no match rather than as a closed
    // room.
    if (std::holds_alternative<room::to_server::JoinRandomRoom>(m))
      return room::to_client::OperationFailed{Operation::JoinRandomRoom, room::ErrorCode::NoRandomMatchFound, kWhy};
    // Any other message is not refused here, so a drain does not turn away requests from racers
    // already in a room.
    return std::nullopt;
  }
  // Also one of the messages that ends_connection recognizes, so the farewell itself counts as the
  // end of the connection.
  static ToClient goodbye() { return room::to_client::Disconnected{room::DisconnectCause::DisconnectByServer}; }
};

RoomEnetServer::RoomEnetServer(room::RoomCore& core, std::function<void(std::string_view)> log, EnetHostOptions options)
    : host_(std::make_unique<EnetServiceHost<RoomServerProtocol>>(core, std::move(log), options)) {}
RoomEnetServer::~RoomEnetServer() = default;
int RoomEnetServer::bind(const std::string& listen, int port) { return host_->bind(listen, port); }
void RoomEnetServer::start() { host_->start(); }
void RoomEnetServer::stop() { host_->stop(); }
std::uint64_t RoomEnetServer::malformed_requests() const { return host_->malformed_requests(); }
std::size_t RoomEnetServer::rooms_open() const { return host_->rooms_open(); }
WebSocketAcceptor RoomEnetServer::websocket_acceptor() { return host_->websocket_acceptor(); }
void RoomEnetServer::start_draining(std::chrono::steady_clock::time_point deadline) { host_->start_draining(deadline); }
void RoomEnetServer::finish_draining() { host_->finish_draining(); }

}  // namespace duelrun::server
