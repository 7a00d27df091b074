// Routing of private chat messages between the connections of authenticated users.
// Presence is simply "has an authenticated connection": the chat keeps no history.
#include "server/chat/chat_core.h"

#include <algorithm>
#include <vector>

#include "protocol/room/value_codec.h"
#include "server/backend/random_ids.h"

namespace duelrun::chat {

struct ChatCore::Connection {
  Sink sink;
  bool watch_liveness = false;
  bool authenticated = false;
  std::string user_id;
  std::int32_t timeout_ms = 10000;
  std::int64_t last_heard_ms = 0;
};

ChatCore::ChatCore(const backend::SessionTickets& tickets, const backend::Clock& clock, ChatCoreSettings settings)
    : tickets_(tickets), clock_(clock), settings_(std::move(settings)) {}

ChatCore::~ChatCore() = default;

ConnectionId ChatCore::open(Sink sink, bool watch_liveness) {
  const auto id = next_connection_++;
  auto c = std::make_unique<Connection>();
  c->sink = std::move(sink);
  c->watch_liveness = watch_liveness;
  c->last_heard_ms = clock_.now_ms();
  connections_.emplace(id, std::move(c));
  return id;
}

void ChatCore::send(ConnectionId to, const ChatServerMessage& message) {
  const auto it = connections_.find(to);
  if (it != connections_.end()) it->second->sink(message);
}

void ChatCore::close(ConnectionId connection) { connections_.erase(connection); }

std::int32_t ChatCore::disconnect_timeout_ms(ConnectionId connection) const {
  const auto it = connections_.find(connection);
  return it == connections_.end() ? 0 : it->second->timeout_ms;
}

ChatCoreStats ChatCore::stats() const { return ChatCoreStats{connections_.size(), delivered_}; }

void ChatCore::tick() {
  const auto now = clock_.now_ms();
  std::vector<ConnectionId> silent;
  for (const auto& [id, c] : connections_) {
    if (c->watch_liveness && now - c->last_heard_ms > c->timeout_ms) silent.push_back(id);
  }
  for (const auto id : silent) {
    send(id, to_client::Disconnected{DisconnectCause::ServerTimeout});
    connections_.erase(id);
  }
}

void ChatCore::handle_connect(ConnectionId id, Connection& c, const to_server::Connect& m) {
  if (c.authenticated) return;
  auto refuse = [&](DisconnectCause cause, std::string message) {
    send(id, to_client::ConnectRefused{cause, std::move(message)});
    connections_.erase(id);
  };
  if (!settings_.app_id.empty() && m.app_id != settings_.app_id) {
    return refuse(DisconnectCause::InvalidAppSettings, "unknown app id");
  }
  if (m.app_version.empty()) return refuse(DisconnectCause::InvalidAppSettings, "no app version");
  auto user = tickets_.verify(m.ticket, clock_.now_ms());
  if (!user) {
    const bool expired = user.error().kind == backend::ErrorKind::SessionExpired;
    return refuse(expired ? DisconnectCause::AuthenticationTicketExpired : DisconnectCause::InvalidAuthentication,
                  user.error().message);
  }
  c.authenticated = true;
  c.user_id = user.value();
  c.timeout_ms = std::clamp(m.disconnect_timeout_ms, settings_.min_disconnect_timeout_ms,
                            settings_.max_disconnect_timeout_ms);
  send(id, to_client::Connected{c.user_id});
}

void ChatCore::handle_send(ConnectionId id, Connection& c, const to_server::SendPrivate& m) {
  auto fail = [&](ChatError error, std::string text) { send(id, to_client::SendFailed{error, m.recipient, std::move(text)}); };
  if (!c.authenticated) return fail(ChatError::NotConnected, "connect first");
  if (!backend::is_player_id(m.recipient)) return fail(ChatError::BadRecipient, "not a user id");
  if (room::to_msgpack(m.message).size() > settings_.max_message_bytes) {
    return fail(ChatError::MessageTooLarge, "message too large");
  }
  std::vector<ConnectionId> recipients;
  std::vector<ConnectionId> senders;
  for (const auto& [other_id, other] : connections_) {
    if (!other->authenticated) continue;
    if (other->user_id == m.recipient) recipients.push_back(other_id);
    else if (other->user_id == c.user_id) senders.push_back(other_id);
  }
  if (recipients.empty()) return fail(ChatError::RecipientOffline, "the recipient is not online");
  const to_client::PrivateMessage out{c.user_id, m.recipient, m.message, c.user_id + ":" + m.recipient};
  for (const auto r : recipients) send(r, out);
  for (const auto s : senders) send(s, out);
  ++delivered_;
}

void ChatCore::receive(ConnectionId id, const ChatClientMessage& message) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  c.last_heard_ms = clock_.now_ms();
  std::visit(
      [&](const auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, to_server::Connect>) {
          handle_connect(id, c, m);
        } else if constexpr (std::is_same_v<M, to_server::SetDisconnectTimeout>) {
          c.timeout_ms = std::clamp(m.ms, settings_.min_disconnect_timeout_ms, settings_.max_disconnect_timeout_ms);
        } else if constexpr (std::is_same_v<M, to_server::Ping>) {
          send(id, to_client::Pong{m.client_time_ms});
        } else if constexpr (std::is_same_v<M, to_server::SendPrivate>) {
          handle_send(id, c, m);
        } else {
          connections_.erase(id);
        }
      },
      message);
}

}  // namespace duelrun::chat
