// The chat service of duelrun-server: the chat core behind an ENet host on UDP (17842 by default).
// An unreadable request is counted and dropped; chat has no answer that could describe it.
#pragma once

#include <memory>
#include <string>

#include "server/chat/chat_core.h"
#include "server/daemon/enet_service_host.h"

namespace duelrun::server {

struct ChatServerProtocol;

class ChatEnetServer {
 public:
  ChatEnetServer(chat::ChatCore& core, std::function<void(std::string_view)> log, EnetHostOptions options = {});
  ~ChatEnetServer();
  int bind(const std::string& listen, int port);
  void start();
  void stop();
  // A drain: see EnetServiceHost::start_draining.
  void start_draining(std::chrono::steady_clock::time_point deadline);
  void finish_draining();
  std::uint64_t malformed_requests() const;
  // Takes this shard's WebSocket upgrades (see EnetServiceHost::websocket_acceptor).
  WebSocketAcceptor websocket_acceptor();

 private:
  std::unique_ptr<EnetServiceHost<ChatServerProtocol>> host_;
};

}  // namespace duelrun::server
