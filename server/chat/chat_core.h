// The chat service's logic: authenticated connections and private messages between user ids.
// Shared by the in-process transport and the ENet daemon, like the room core.
//
// Invariants: a connection has no user until its session ticket verifies (forged, expired or
// foreign-app connections get ConnectRefused and are forgotten); the sender of a private message
// is always the connection's user; a message reaches every connection of its recipient and is
// echoed to every connection of its sender, in the order the core received it; a refused message
// (bad recipient, recipient offline, too large, not connected) answers SendFailed and goes nowhere;
// connections opened with watch_liveness are dropped after their disconnect time-out of silence.
// Shards: with a directory (ChatCoreSettings::directory) the core is one chat shard of several. It
// keeps its users' presence there; a message whose recipient or sender has connections on other
// shards is posted to those shards' inboxes, and what others post here is delivered from tick() to
// this shard's connections of the two. A recipient is offline only when no shard holds it. While
// the directory is unreachable the shard delivers among its own connections alone.
// Not thread-safe: one thread drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/chat/chat_messages.h"
#include "protocol/clock.h"
#include "server/directory/directory.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::chat {

using ConnectionId = std::uint64_t;

struct ChatCoreSettings {
  std::string app_id;  // empty accepts any
  std::size_t max_message_bytes = 16 * 1024;
  std::int32_t min_disconnect_timeout_ms = 1000;
  std::int32_t max_disconnect_timeout_ms = 600000;
  std::function<void(std::string_view)> log;  // never given tickets or message contents
  // This shard's handle of the directory when the chat runs as several shards; not owned, used from
  // the core's thread only. Null: a lone shard.
  directory::ShardDirectory* directory = nullptr;
  std::int64_t heartbeat_every_ms = 1000;
};

struct ChatCoreStats {
  std::size_t connections = 0;
  std::uint64_t delivered = 0;
};

class ChatCore {
 public:
  using Sink = std::function<void(const ChatServerMessage&)>;

  ChatCore(const backend::SessionTickets& tickets, const SharedClock& clock, ChatCoreSettings settings);
  ~ChatCore();
  ChatCore(const ChatCore&) = delete;
  ChatCore& operator=(const ChatCore&) = delete;

  // Makes this core a shard of `directory`'s service, for transports that learn the shard's address
  // only once bound. Before any connection opens.
  void attach_directory(directory::ShardDirectory* directory) { settings_.directory = directory; }

  ConnectionId open(Sink sink, bool watch_liveness);
  void receive(ConnectionId connection, const ChatClientMessage& message);
  void close(ConnectionId connection);
  void tick();
  std::int32_t disconnect_timeout_ms(ConnectionId connection) const;
  ChatCoreStats stats() const;

 private:
  struct Connection;
  void send(ConnectionId to, const ChatServerMessage& message);
  void handle_connect(ConnectionId id, Connection& c, const to_server::Connect& m);
  void handle_send(ConnectionId id, Connection& c, const to_server::SendPrivate& m);
  // Delivers to this shard's connections of the message's recipient and sender; how many got it.
  std::size_t deliver_here(const to_client::PrivateMessage& message);
  void forget(ConnectionId id);  // the connection is gone: its user may be offline here now
  void take_posted();

  const backend::SessionTickets& tickets_;
  const SharedClock& clock_;
  ChatCoreSettings settings_;
  std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
  ConnectionId next_connection_ = 1;
  std::uint64_t delivered_ = 0;
  std::map<std::string, std::size_t> users_;  // with a directory: authenticated connections per user
  std::int64_t last_heartbeat_ms_ = 0;
};

}  // namespace duelrun::chat
