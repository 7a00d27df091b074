// A ChatClient that reaches the chat service of duelrun-server over ENet (UDP).
// Each connect opens a fresh ENet link; the disconnect time-out is its ENet peer time-out.
#pragma once

#include <string>

#include "platform/chat/chat_client_session.h"

namespace duelrun::chat {

namespace detail {
struct WallClockHolder {
  backend::SystemClock wall_clock;
};
}  // namespace detail

class EnetChatClient final : private detail::WallClockHolder, public ChatClientSession {
 public:
  EnetChatClient(std::string host, int port);

 private:
  std::string host_;
  int port_;
};

}  // namespace duelrun::chat
