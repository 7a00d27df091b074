// The chat core's ENet transport: its codec bound into the generic service host.
// All chat traffic is reliable and ordered on channel 0.
#include "server/daemon/chat_enet_server.h"

#include <optional>

#include "protocol/chat/chat_wire.h"

namespace duelrun::server {

// Supplies the static hooks that fit chat messages to EnetServiceHost, which takes the struct as
// its template argument: how to encode and decode, and what a reply means for the connection.
// ChatEnetServer owns one such host and passes its calls straight on, adding no state or locking
// of its own. The header merely declares the struct, so the host's template is instantiated here,
// where the struct is complete.
struct ChatServerProtocol {
  using Core = chat::ChatCore;
  using ToClient = chat::ChatServerMessage;
  static std::string encode_reply(const ToClient& m) { return chat::encode(m); }
  static room::Decoded<chat::ChatClientMessage> decode_request(std::string_view bytes) {
    return chat::decode_chat_client_message(bytes);
  }
  static bool unreliable(const ToClient&) { return false; }
  // goodbye() builds a Disconnected, so a farewell ends the connection just as a refusal does.
  static bool ends_connection(const ToClient& m) {
    return std::holds_alternative<chat::to_client::Disconnected>(m) ||
           std::holds_alternative<chat::to_client::ConnectRefused>(m);
  }
  static bool admits(const ToClient& m) { return std::holds_alternative<chat::to_client::Connected>(m); }
  static std::optional<ToClient> answer_to_malformed(const std::string&) { return std::nullopt; }

  static constexpr std::string_view kMetricPrefix = "duelrun_chat";
  // Gives a name for the replies that turn something down and nothing for the rest: a SendFailed
  // is named by its error, a ConnectRefused by its cause.
  static std::optional<std::string_view> refusal(const ToClient& m) {
    if (const auto* failed = std::get_if<chat::to_client::SendFailed>(&m)) return chat::chat_error_name(failed->error);
    if (const auto* refused = std::get_if<chat::to_client::ConnectRefused>(&m)) return room::disconnect_cause_name(refused->cause);
    return std::nullopt;
  }
  // Chat has no rooms: a draining chat service says goodbye at once.
  static std::optional<ToClient> refusal_while_draining(const chat::ChatClientMessage&) { return std::nullopt; }
  static ToClient goodbye() { return chat::to_client::Disconnected{room::DisconnectCause::DisconnectByServer}; }
};

ChatEnetServer::ChatEnetServer(chat::ChatCore& core, std::function<void(std::string_view)> log, EnetHostOptions options)
    : host_(std::make_unique<EnetServiceHost<ChatServerProtocol>>(core, std::move(log), options)) {}
// Defaulted here and not in the header: destroying the host needs the full ChatServerProtocol,
// which the header only declares.
ChatEnetServer::~ChatEnetServer() = default;
int ChatEnetServer::bind(const std::string& listen, int port) { return host_->bind(listen, port); }
void ChatEnetServer::start() { host_->start(); }
void ChatEnetServer::stop() { host_->stop(); }
std::uint64_t ChatEnetServer::malformed_requests() const { return host_->malformed_requests(); }
WebSocketAcceptor ChatEnetServer::websocket_acceptor() { return host_->websocket_acceptor(); }
void ChatEnetServer::start_draining(std::chrono::steady_clock::time_point deadline) { host_->start_draining(deadline); }
void ChatEnetServer::finish_draining() { host_->finish_draining(); }

}  // namespace duelrun::server
