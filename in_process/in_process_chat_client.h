// A ChatClient that reaches a LocalChatServer in the same process: tests, harness, embedded default.
// Like the in-process room client, its link can be delayed or cut.
#pragma once

#include <memory>

#include "in_process/local_server.h"
#include "platform/chat/chat_client_session.h"
#include "server/chat/chat_core.h"

namespace duelrun::chat {

using LocalChatServer = room::LocalServer<ChatProtocol, ChatCore>;

class InProcessChatClient final : public ChatClientSession {
 public:
  // `server` must outlive the client.
  explicit InProcessChatClient(LocalChatServer& server);

  void set_delay_ms(std::int64_t one_way_ms) { conditions_->delay_ms = one_way_ms; }
  void set_cut(bool cut) { conditions_->cut = cut; }

 private:
  std::shared_ptr<room::LinkConditions> conditions_;
};

}  // namespace duelrun::chat
