// The in-process chat client: a session whose connections are links of the local chat server.
// The conditions outlive reconnects, so a cut phone stays cut when it tries again.
#include "in_process/in_process_chat_client.h"

namespace duelrun::chat {

InProcessChatClient::InProcessChatClient(LocalChatServer& server)
    : ChatClientSession(server.clock(), [&server, this](std::int32_t) { return server.open_link(conditions_); }),
      conditions_(std::make_shared<room::LinkConditions>()) {}

}  // namespace duelrun::chat
