// Routing of private chat messages between the connections of authenticated users.
// Presence is simply "has an authenticated connection": the chat keeps no history.
#include "server/chat/chat_core.h"

#include <algorithm>
#include <vector>

#include "protocol/chat/chat_wire.h"
#include "protocol/room/value_codec.h"
#include "server/tickets/random_ids.h"

namespace duelrun::chat {

// Keeps a table of open connections and passes private messages between them. open() enters a
// connection without a user; receive() looks it up, notes the time and hands the message to its
// handler, and a user id is set only when a Connect message's ticket verifies. A private message
// goes to the connections here first, then to other shards through the directory, whose posts
// tick() collects. The table owns each connection, so a reference to one ends when its entry is
// erased.
struct ChatCore::Connection {
  Sink sink;
  bool watch_liveness = false;
  bool authenticated = false;
  std::string user_id;
  std::int32_t timeout_ms = 10000;
  std::int64_t last_heard_ms = 0;
};

ChatCore::ChatCore(const backend::SessionTickets& tickets, const SharedClock& clock, ChatCoreSettings settings)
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

// Copies the user before the erase, which destroys the connection. With two connections of one
// user the count goes from 2 to 1 and presence stays; the second call reaches 0 and clears it. An
// unknown id does nothing, so a close() after a refusal is harmless.
void ChatCore::forget(ConnectionId id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const bool counted = it->second->authenticated && settings_.directory != nullptr;
  const std::string user = it->second->user_id;
  connections_.erase(it);
  if (!counted) return;
  const auto count = users_.find(user);
  if (count == users_.end() || --count->second > 0) return;
  users_.erase(count);
  settings_.directory->clear_presence(user);
}

void ChatCore::close(ConnectionId connection) { forget(connection); }

std::int32_t ChatCore::disconnect_timeout_ms(ConnectionId connection) const {
  const auto it = connections_.find(connection);
  return it == connections_.end() ? 0 : it->second->timeout_ms;
}

ChatCoreStats ChatCore::stats() const { return ChatCoreStats{connections_.size(), delivered_}; }

void ChatCore::tick() {
  const auto now = clock_.now_ms();
  std::vector<ConnectionId> silent;
  for (const auto& [id, c] : connections_) {
    // Ids are gathered first because forget() erases from the map being walked. Silence equal to
    // the time-out is still allowed: with 10000 ms, a connection goes at 10001.
    if (c->watch_liveness && now - c->last_heard_ms > c->timeout_ms) silent.push_back(id);
  }
  for (const auto id : silent) {
    send(id, to_client::Disconnected{DisconnectCause::ServerTimeout});
    forget(id);
  }
  if (settings_.directory == nullptr) return;
  take_posted();
  if (now - last_heartbeat_ms_ >= settings_.heartbeat_every_ms) {
    last_heartbeat_ms_ = now;
    settings_.directory->heartbeat(static_cast<std::uint32_t>(connections_.size()));
  }
}

void ChatCore::take_posted() {
  for (const auto& bytes : settings_.directory->take_inbox()) {
    auto decoded = decode_chat_server_message(bytes);
    const auto* message = decoded ? std::get_if<to_client::PrivateMessage>(&decoded.value()) : nullptr;
    if (message == nullptr) {
      if (settings_.log) settings_.log("ignoring an unreadable message from another chat shard");
      continue;
    }
    deliver_here(*message);
  }
}

std::size_t ChatCore::deliver_here(const to_client::PrivateMessage& message) {
  // Recipients first, then the sender's other connections, each in connection order.
  std::vector<ConnectionId> recipients;
  std::vector<ConnectionId> senders;
  for (const auto& [other_id, other] : connections_) {
    if (!other->authenticated) continue;
    // The recipient is tested first, so a message to oneself reaches each of the user's
    // connections once, not again as an echo.
    if (other->user_id == message.recipient) recipients.push_back(other_id);
    else if (other->user_id == message.sender) senders.push_back(other_id);
  }
  for (const auto r : recipients) send(r, message);
  for (const auto s : senders) send(s, message);
  return recipients.size();
}

void ChatCore::handle_connect(ConnectionId id, Connection& c, const to_server::Connect& m) {
  // A repeated Connect gets no answer; counting the user again would leave presence set after the
  // last close.
  if (c.authenticated) return;
  // Sends before erasing, since send() finds the sink through the map. A plain erase is enough
  // because an unauthenticated connection has no count in users_. After it c is dangling, so each
  // refusal must return at once.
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
  // With the default limits, a request for 500 becomes 1000 and one for 900000 becomes 600000.
  c.timeout_ms = std::clamp(m.disconnect_timeout_ms, settings_.min_disconnect_timeout_ms,
                            settings_.max_disconnect_timeout_ms);
  // The count before the increment is tested: a user's first connection sees 0 and publishes
  // presence, the second sees 1 and is only counted.
  if (settings_.directory != nullptr && users_[c.user_id]++ == 0) settings_.directory->set_presence(c.user_id, "");
  send(id, to_client::Connected{c.user_id});
}

void ChatCore::handle_send(ConnectionId id, Connection& c, const to_server::SendPrivate& m) {
  auto fail = [&](ChatError error, std::string text) { send(id, to_client::SendFailed{error, m.recipient, std::move(text)}); };
  if (!c.authenticated) return fail(ChatError::NotConnected, "connect first");
  if (!backend::is_player_id(m.recipient)) return fail(ChatError::BadRecipient, "not a user id");
  // The limit applies to the encoded size, and a message of exactly max_message_bytes passes.
  if (room::to_msgpack(m.message).size() > settings_.max_message_bytes) {
    return fail(ChatError::MessageTooLarge, "message too large");
  }
  const bool here = std::any_of(connections_.begin(), connections_.end(), [&](const auto& other) {
    return other.second->authenticated && other.second->user_id == m.recipient;
  });
  // The other shards that hold the recipient or the sender.
  std::vector<std::string> elsewhere;
  bool recipient_elsewhere = false;
  if (auto* directory = settings_.directory) {
    const auto places = directory->presence({m.recipient, c.user_id});
    // When the directory gives no value the list is empty: nothing is posted, and only a recipient
    // connected here can be reached.
    for (const auto& place : places.value.value_or(std::vector<directory::Presence>{})) {
      if (place.shard.id == directory->shard().id) continue;
      recipient_elsewhere = recipient_elsewhere || place.user_id == m.recipient;
      // One shard may hold both recipient and sender. It is listed once, since a single post
      // serves both there and a second would deliver the message twice.
      if (std::find(elsewhere.begin(), elsewhere.end(), place.shard.id) == elsewhere.end()) {
        elsewhere.push_back(place.shard.id);
      }
    }
  }
  if (!here && !recipient_elsewhere) return fail(ChatError::RecipientOffline, "the recipient is not online");
  const to_client::PrivateMessage out{c.user_id, m.recipient, m.message, c.user_id + ":" + m.recipient};
  deliver_here(out);
  if (!elsewhere.empty()) {
    const auto bytes = encode(ChatServerMessage(out));
    for (const auto& shard : elsewhere) settings_.directory->post(shard, bytes);
  }
  // Counts an accepted message once, however many connections or shards it went to; messages taken
  // from the inbox do not pass here.
  ++delivered_;
}

void ChatCore::receive(ConnectionId id, const ChatClientMessage& message) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  c.last_heard_ms = clock_.now_ms();
  // A refused Connect and the last branch erase the entry c refers to, so nothing after the visit
  // may use c.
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
          forget(id);
        }
      },
      message);
}

}  // namespace duelrun::chat
