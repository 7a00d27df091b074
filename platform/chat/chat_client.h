// The game's view of the chat service: connect, pump once a frame, send and receive private messages.
// Callbacks run only from service(), on the main loop, like the room and back-end clients.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/signal.h"
#include "protocol/chat/chat_messages.h"

namespace duelrun::chat {

enum class ChatState { Uninitialized, ConnectingToFrontEnd, ConnectedToFrontEnd, Disconnecting, Disconnected };
std::string_view chat_state_name(ChatState state);

class ChatListener {
 public:
  virtual ~ChatListener() = default;
  virtual void on_connected() {}
  virtual void on_disconnected(DisconnectCause) {}
  virtual void on_state_changed(ChatState) {}
  // Also called on the sender's own phone for what it sent: the sender is the service's word.
  virtual void on_private_message(const std::string& /*sender*/, const Value& /*message*/,
                                  const std::string& /*channel*/) {}
  virtual void on_send_failed(ChatError, const std::string& /*recipient*/) {}
};

class ChatClient {
 public:
  virtual ~ChatClient() = default;
  void add_listener(ChatListener* listener);
  void remove_listener(ChatListener* listener);

  // The user id is the session ticket's; false if already connecting or connected.
  virtual bool connect(std::string app_id, std::string app_version, std::string ticket) = 0;
  virtual void disconnect() = 0;  // on_disconnected(DisconnectByClientLogic) follows from service()
  virtual void set_disconnect_timeout(std::int32_t ms) = 0;
  // Runs the callbacks of what arrived and sends what was queued. Call once per frame.
  virtual void service() = 0;
  virtual bool send_private_message(std::string recipient, Value message) = 0;
  virtual ChatState state() const = 0;
  bool can_chat() const { return state() == ChatState::ConnectedToFrontEnd; }
  virtual const std::string& user_id() const = 0;

 protected:
  // Runs `call` for each listener registered now and still registered when its turn comes.
  void for_each_listener(const std::function<void(ChatListener&)>& call) { listeners_.raise(call); }

 private:
  engine::Signal<const std::function<void(ChatListener&)>&> listeners_;
};

}  // namespace duelrun::chat
