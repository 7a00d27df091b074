// The chat client's state machine and keep-alive; the link decides how bytes travel.
// Sends leave on the next service(), so a message sent inside a callback goes out one frame later.
#include "platform/chat/chat_client_session.h"

#include <algorithm>

namespace duelrun::chat {

// Runs one chat connection as a polled state machine. Requests mostly queue messages in outbox_
// and set state_; service() then works in a fixed order: receive, dispatch through handle(), check
// for loss, ping, send the queue and flush. Endings found there, whether refused, timed out or
// asked for, go through lose(), which drops the link and tells the listeners. After connect(),
// nothing is sent or reported until service() is called, so it has to be called regularly.
std::string_view chat_state_name(ChatState state) {
  switch (state) {
    case ChatState::Uninitialized: return "Uninitialized";
    case ChatState::ConnectingToFrontEnd: return "ConnectingToFrontEnd";
    case ChatState::ConnectedToFrontEnd: return "ConnectedToFrontEnd";
    case ChatState::Disconnecting: return "Disconnecting";
    case ChatState::Disconnected: return "Disconnected";
  }
  return "Unknown";
}

void ChatClient::add_listener(ChatListener* listener) {
  // A repeated add is ignored. The callback holds the raw pointer, so a listener must be removed
  // before it is destroyed.
  if (!listeners_.subscribed(listener))
    listeners_.subscribe(listener, [listener](const std::function<void(ChatListener&)>& call) { call(*listener); });
}

void ChatClient::remove_listener(ChatListener* listener) { listeners_.unsubscribe(listener); }

ChatClientSession::ChatClientSession(const SharedClock& clock, LinkFactory open_link)
    : clock_(clock), open_link_(std::move(open_link)) {}

ChatClientSession::~ChatClientSession() {
  if (link_) link_->close();
}

// connect() and disconnect() assign state_ directly instead, so that they call no listener.
void ChatClientSession::set_state(ChatState state) {
  if (state_ == state) return;
  state_ = state;
  for_each_listener([state](ChatListener& l) { l.on_state_changed(state); });
}

bool ChatClientSession::connect(std::string app_id, std::string app_version, std::string ticket) {
  if (state_ == ChatState::ConnectingToFrontEnd || state_ == ChatState::ConnectedToFrontEnd) return false;
  if (link_) link_->close();
  link_ = open_link_(timeout_ms_);
  outbox_.clear();
  outbox_.push_back(to_server::Connect{std::move(app_id), std::move(app_version), std::move(ticket), timeout_ms_});
  // Restarts both timers; with a time left over from an earlier connection, the first service()
  // could time out at once.
  last_heard_ms_ = last_ping_ms_ = clock_.now_ms();
  state_ = ChatState::ConnectingToFrontEnd;
  announce_connecting_ = true;  // callbacks only from service()
  return true;
}

void ChatClientSession::disconnect() {
  if (!link_ || state_ == ChatState::Disconnecting) return;
  outbox_.push_back(to_server::Disconnect{});
  disconnect_requested_ = true;
  state_ = ChatState::Disconnecting;
}

void ChatClientSession::set_disconnect_timeout(std::int32_t ms) {
  timeout_ms_ = std::max<std::int32_t>(ms, 1);
  if (link_) {
    link_->set_timeout(timeout_ms_);
    outbox_.push_back(to_server::SetDisconnectTimeout{timeout_ms_});
  }
}

bool ChatClientSession::send_private_message(std::string recipient, Value message) {
  if (state_ != ChatState::ConnectedToFrontEnd) return false;
  outbox_.push_back(to_server::SendPrivate{std::move(recipient), std::move(message)});
  return true;
}

void ChatClientSession::lose(DisconnectCause cause) {
  if (link_) link_->close();
  // Reset before the callbacks, so a connect() made from on_disconnected keeps its new link and
  // queue.
  link_.reset();
  outbox_.clear();
  disconnect_requested_ = false;
  set_state(ChatState::Disconnected);
  for_each_listener([cause](ChatListener& l) { l.on_disconnected(cause); });
}

void ChatClientSession::handle(const ChatServerMessage& message) {
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, to_client::Connected>) {
          // Stored first, so listeners can already read user_id() in both callbacks.
          user_id_ = m.user_id;
          set_state(ChatState::ConnectedToFrontEnd);
          for_each_listener([](ChatListener& l) { l.on_connected(); });
        } else if constexpr (std::is_same_v<M, to_client::ConnectRefused>) {
          lose(m.cause);
        } else if constexpr (std::is_same_v<M, to_client::PrivateMessage>) {
          for_each_listener([&](ChatListener& l) { l.on_private_message(m.sender, m.message, m.channel); });
        } else if constexpr (std::is_same_v<M, to_client::SendFailed>) {
          for_each_listener([&](ChatListener& l) { l.on_send_failed(m.error, m.recipient); });
        } else if constexpr (std::is_same_v<M, to_client::Disconnected>) {
          lose(m.cause);
        }
      },
      message);
}

void ChatClientSession::service() {
  if (!link_) return;
  std::vector<ChatServerMessage> incoming;
  link_->receive(incoming);
  const auto now = clock_.now_ms();
  if (!incoming.empty()) last_heard_ms_ = now;
  if (announce_connecting_) {
    announce_connecting_ = false;
    for_each_listener([](ChatListener& l) { l.on_state_changed(ChatState::ConnectingToFrontEnd); });
  }
  for (const auto& m : incoming) {
    // handle() may have called lose(), and the rest of the batch is then dropped.
    if (!link_) break;
    handle(m);
  }
  if (!link_) return;
  const bool connected = state_ == ChatState::ConnectedToFrontEnd;
  // With the default 10000 ms, a silence of exactly 10000 passes and 10001 ends the connection. A
  // requested disconnect skips this check, so it finishes below with its own cause.
  if (!disconnect_requested_ && (link_->status() == ChatLink::Status::Lost || now - last_heard_ms_ > timeout_ms_)) {
    return lose(connected ? DisconnectCause::ClientTimeout : DisconnectCause::ExceptionOnConnect);
  }
  // A quarter of the time-out, kept within 100 to 1000 ms: 10000 gives 1000, 2000 gives 500, 200
  // gives 100.
  if (connected && now - last_ping_ms_ >= std::clamp<std::int64_t>(timeout_ms_ / 4, 100, 1000)) {
    last_ping_ms_ = now;
    outbox_.push_back(to_server::Ping{now});
  }
  for (const auto& m : outbox_) link_->send(m);
  outbox_.clear();
  link_->flush();
  // Only after the flush, so the queued Disconnect is handed to the link before it closes.
  if (disconnect_requested_) lose(DisconnectCause::DisconnectByClientLogic);
}

}  // namespace duelrun::chat
