// A MessageLink over WebSocket (native builds): every message one binary WebSocket message, in
// order. Streams, which ENet sends unreliable, go in order too; a stream record still waiting to
// be written is replaced by a newer one of the same view (the protocol's stream_key), so a
// congested connection sends the newest record rather than a backlog. Undecodable messages are
// dropped. The disconnect time-out is the link's own: nothing heard for that long, heartbeats
// included, and the link is lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/link/message_link.h"
#include "platform/link/websocket_connection.h"

namespace duelrun::link {

template <class Protocol>
class WebSocketLink final : public MessageLink<typename Protocol::ToServer, typename Protocol::ToClient> {
 public:
  using ToServer = typename Protocol::ToServer;
  using ToClient = typename Protocol::ToClient;
  using Base = MessageLink<ToServer, ToClient>;
  using Status = typename Base::Status;

  // `url`: ws://HOST:PORT/PATH or wss://...
  WebSocketLink(const std::string& url, std::int32_t timeout_ms, const WebSocketLinkOptions& options = {})
      : connection_(url, options, timeout_ms) {}

  void send(const ToServer& message) override {
    std::optional<std::uint64_t> key;
    if constexpr (requires { Protocol::stream_key(message); }) {
      if (Protocol::unreliable(message)) key = Protocol::stream_key(message);
    }
    connection_.send(Protocol::encode(message), key);
  }
  void flush() override { connection_.poll(); }
  void receive(std::vector<ToClient>& out) override {
    connection_.receive(bytes_);
    for (const auto& bytes : bytes_) {
      auto decoded = Protocol::decode(bytes);
      if (decoded) out.push_back(decoded.take());
      else ++malformed_;
    }
    bytes_.clear();
  }
  Status status() const override {
    switch (connection_.state()) {
      case WebSocketConnection::State::Connecting: return Status::Connecting;
      case WebSocketConnection::State::Open: return Status::Open;
      case WebSocketConnection::State::Lost: break;
    }
    return Status::Lost;
  }
  void set_timeout(std::int32_t ms) override { connection_.set_timeout(ms); }
  void close() override { connection_.close(); }

  std::uint64_t malformed_messages() const { return malformed_; }

 private:
  WebSocketConnection connection_;
  std::vector<std::string> bytes_;
  std::uint64_t malformed_ = 0;
};

}  // namespace duelrun::link
