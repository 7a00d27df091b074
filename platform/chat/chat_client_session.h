// The client side of the chat service over any link: state, keep-alive, callbacks from service().
// The in-process and ENet chat clients are this session with a different link underneath.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/chat/chat_client.h"
#include "platform/chat/chat_protocol.h"
#include "protocol/clock.h"

namespace duelrun::chat {

class ChatClientSession : public ChatClient {
 public:
  using LinkFactory = std::function<std::unique_ptr<ChatLink>(std::int32_t disconnect_timeout_ms)>;
  ChatClientSession(const SharedClock& clock, LinkFactory open_link);
  ~ChatClientSession() override;

  bool connect(std::string app_id, std::string app_version, std::string ticket) override;
  void disconnect() override;
  void set_disconnect_timeout(std::int32_t ms) override;
  void service() override;
  bool send_private_message(std::string recipient, Value message) override;
  ChatState state() const override { return state_; }
  const std::string& user_id() const override { return user_id_; }

 private:
  void set_state(ChatState state);
  void lose(DisconnectCause cause);
  void handle(const ChatServerMessage& message);

  const SharedClock& clock_;
  LinkFactory open_link_;
  std::unique_ptr<ChatLink> link_;
  ChatState state_ = ChatState::Uninitialized;
  std::string user_id_;
  std::int32_t timeout_ms_ = 10000;
  std::int64_t last_heard_ms_ = 0;
  std::int64_t last_ping_ms_ = 0;
  bool disconnect_requested_ = false;
  bool announce_connecting_ = false;
  std::vector<ChatClientMessage> outbox_;
};

}  // namespace duelrun::chat
