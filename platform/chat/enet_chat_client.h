// A ChatClient that reaches the chat service of duelrun-server over ENet (UDP).
// Each connect opens a fresh ENet link; the disconnect time-out is its ENet peer time-out.
#pragma once

#include <string>

#include "platform/chat/chat_client_session.h"
#include "platform/link/located_link.h"

namespace duelrun::chat {

namespace detail {
struct WallClockHolder {
  SystemClock wall_clock;
};
}  // namespace detail

class EnetChatClient final : private detail::WallClockHolder, public ChatClientSession {
 public:
  // The service at a fixed address.
  EnetChatClient(std::string host, int port);
  // The service wherever `locate` says, asked again before every connect.
  explicit EnetChatClient(link::ServiceLocator locate);
};

}  // namespace duelrun::chat
